"""What each target's header must say, from the target's ABI (data layout)
and its processor manual (machine behaviour), never from running the probes.

A target's values are BASE (the 32-bit x86 build's data layout) and COMMON,
with the values its entry gives put in; each entry gives those that differ
from BASE, plus the machine behaviours that no compiler states, listed for
every target. The line end is CR LF where the header is a text stream. The
header's layout, and so the names a target must have values for, comes from
tests/arch_header.py.
"""

# i386 System V ABI data layout: ILP32, every scalar aligned to its size but
# double, aligned to 4 in structures; 16-bit short.
BASE = {
    "ARCH_ALIGN_SHORT_MOD": 2,
    "ARCH_ALIGN_INT_MOD": 4,
    "ARCH_ALIGN_LONG_MOD": 4,
    "ARCH_ALIGN_PTR_MOD": 4,
    "ARCH_ALIGN_FLOAT_MOD": 4,
    "ARCH_ALIGN_DOUBLE_MOD": 4,
    "ARCH_LOG2_SIZEOF_SHORT": 1,
    "ARCH_LOG2_SIZEOF_INT": 2,
    "ARCH_LOG2_SIZEOF_LONG": 2,
    "ARCH_SIZEOF_PTR": 4,
    "ARCH_SIZEOF_FLOAT": 4,
    "ARCH_SIZEOF_DOUBLE": 8,
    "ARCH_MAX_USHORT": "((unsigned short)0xffff + (unsigned short)0)",
}

# Behaviours shared by every target here: sign-filling right shifts (x86 SAR,
# s390x SRA/SRAG, PowerPC sraw/srad, Arm ASR/ASRV, m68k ASR, MIPS SRA/SRAV/
# DSRAV, RISC-V SRA/SRAI, SPARC SRA/SRAX), division truncating toward zero
# (IDIV, DIVIDE SINGLE, divw/divd, SDIV, DIVS, MIPS DIV/DDIV, RISC-V DIV, SPARC
# SDIV/SDIVX, and the soft-float Arm ABI's run-time division: the remainder
# takes the dividend's sign), addresses compared as unsigned numbers (unsigned
# branch conditions and set-less-than-unsigned), IEEE binary32/binary64 with
# their 24 and 53 significand bits (x87/SSE, s390x BFP, PowerPC, VFP and the
# soft-float ABI's run-time routines, 68881, MIPS FPU, RISC-V F/D, SPARC FPU).
COMMON = {
    "ARCH_ARITH_RSHIFT": 2,
    "ARCH_DIV_NEG_POS_TRUNCATES": 1,
    "ARCH_PTRS_ARE_SIGNED": 0,
    "ARCH_FLOATS_ARE_IEEE": 1,
    "ARCH_FLOAT_MANTISSA_BITS": 24,
    "ARCH_DOUBLE_MANTISSA_BITS": 53,
}

# LP64 with every scalar aligned to its size (System V AMD64, s390x ELF,
# AAPCS64, RISC-V ELF psABI, SPARC V9 ABI, MIPS n64, Power ELF V2).
LP64 = {
    "ARCH_ALIGN_LONG_MOD": 8,
    "ARCH_ALIGN_PTR_MOD": 8,
    "ARCH_ALIGN_DOUBLE_MOD": 8,
    "ARCH_LOG2_SIZEOF_LONG": 3,
    "ARCH_SIZEOF_PTR": 8,
}

TARGETS = {
    # i386 System V ABI: BASE itself. SHR r/m32, CL masks the count to 5 bits, so
    # the shift of the 32-bit unsigned long by 32 shifts by 0.
    "i686-linux-gnu": ({
        "ARCH_IS_BIG_ENDIAN": 0,
        "ARCH_CAN_SHIFT_FULL_LONG": 0,
    }, b"\n"),
    # System V AMD64: LP64. SHR r/m64, CL masks the count to 6 bits: by 64
    # is by 0.
    "x86_64-linux-gnu": ({
        **LP64,
        "ARCH_IS_BIG_ENDIAN": 0,
        "ARCH_CAN_SHIFT_FULL_LONG": 0,
    }, b"\n"),
    # s390x ELF ABI: LP64, big-endian. SRLG takes the count from the six
    # rightmost bits of its second-operand address: by 64 is by 0.
    "s390x-linux-gnu": ({
        **LP64,
        "ARCH_IS_BIG_ENDIAN": 1,
        "ARCH_CAN_SHIFT_FULL_LONG": 0,
    }, b"\n"),
    # Power Architecture 32-bit System V ABI: ILP32, big-endian, double
    # aligned to 8 in structures. srw takes a six-bit count and yields 0 for
    # counts 32 to 63: the 32-bit unsigned long shifted by 32 is cleared.
    "powerpc-linux-gnu": ({
        "ARCH_ALIGN_DOUBLE_MOD": 8,
        "ARCH_IS_BIG_ENDIAN": 1,
        "ARCH_CAN_SHIFT_FULL_LONG": 1,
    }, b"\n"),
    # AAPCS64: LP64, little-endian. LSRV shifts by the count modulo the
    # register width: by 64 is by 0.
    "aarch64-linux-gnu": ({
        **LP64,
        "ARCH_IS_BIG_ENDIAN": 0,
        "ARCH_CAN_SHIFT_FULL_LONG": 0,
    }, b"\n"),
    # Microsoft x64 ABI: LLP64, so long stays 32-bit while pointers are
    # 64-bit. SHR r/m32, CL masks the count to 5 bits: by 32 is by 0. The
    # header is a text stream: CR LF line ends.
    "x86_64-w64-mingw32": ({
        "ARCH_ALIGN_PTR_MOD": 8,
        "ARCH_ALIGN_DOUBLE_MOD": 8,
        "ARCH_SIZEOF_PTR": 8,
        "ARCH_IS_BIG_ENDIAN": 0,
        "ARCH_CAN_SHIFT_FULL_LONG": 0,
    }, b"\r\n"),
    # AAPCS (the hard-float Linux variant): ILP32, little-endian, double
    # aligned to 8 in structures. LSR by a register takes the count from its
    # bottom byte and yields 0 for counts 32 to 255: the 32-bit unsigned long
    # shifted by 32 is cleared.
    "arm-linux-gnueabihf": ({
        "ARCH_ALIGN_DOUBLE_MOD": 8,
        "ARCH_IS_BIG_ENDIAN": 0,
        "ARCH_CAN_SHIFT_FULL_LONG": 1,
    }, b"\n"),
    # AAPCS with the base (soft-float) procedure call standard, as Debian's
    # armel: the data layout of the hard-float variant, doubles stored
    # little-endian whole (no FPA word order). LSR by a register clears the
    # 32-bit unsigned long shifted by 32, as above.
    "arm-linux-gnueabi": ({
        "ARCH_ALIGN_DOUBLE_MOD": 8,
        "ARCH_IS_BIG_ENDIAN": 0,
        "ARCH_CAN_SHIFT_FULL_LONG": 1,
    }, b"\n"),
    # Linux m68k ABI, with the layout the published 68000-family ABIs state:
    # ILP32, big-endian, every scalar of two bytes or more aligned to 2 (the
    # 68000's word alignment). LSR.L with the count in a data register takes
    # it modulo 64: by 32 clears the 32-bit unsigned long.
    "m68k-linux-gnu": ({
        "ARCH_ALIGN_INT_MOD": 2,
        "ARCH_ALIGN_LONG_MOD": 2,
        "ARCH_ALIGN_PTR_MOD": 2,
        "ARCH_ALIGN_FLOAT_MOD": 2,
        "ARCH_ALIGN_DOUBLE_MOD": 2,
        "ARCH_IS_BIG_ENDIAN": 1,
        "ARCH_CAN_SHIFT_FULL_LONG": 1,
    }, b"\n"),
    # MIPS System V ABI (o32), big-endian: ILP32, double aligned to 8 in
    # structures. SRLV takes the count from the low five bits of its
    # register: by 32 is by 0.
    "mips-linux-gnu": ({
        "ARCH_ALIGN_DOUBLE_MOD": 8,
        "ARCH_IS_BIG_ENDIAN": 1,
        "ARCH_CAN_SHIFT_FULL_LONG": 0,
    }, b"\n"),
    # MIPS o32, little-endian: the layout of mips-linux-gnu. SRLV takes the
    # count from the low five bits of its register: by 32 is by 0.
    "mipsel-linux-gnu": ({
        "ARCH_ALIGN_DOUBLE_MOD": 8,
        "ARCH_IS_BIG_ENDIAN": 0,
        "ARCH_CAN_SHIFT_FULL_LONG": 0,
    }, b"\n"),
    # MIPS n64 ABI, little-endian: LP64. DSRLV takes the count from the low
    # six bits of its register: by 64 is by 0.
    "mips64el-linux-gnuabi64": ({
        **LP64,
        "ARCH_IS_BIG_ENDIAN": 0,
        "ARCH_CAN_SHIFT_FULL_LONG": 0,
    }, b"\n"),
    # 64-bit ELF V2 ABI for the Power Architecture: LP64, little-endian. srd
    # takes a seven-bit count and yields 0 for counts 64 to 127: the unsigned
    # long shifted by 64 is cleared.
    "powerpc64le-linux-gnu": ({
        **LP64,
        "ARCH_IS_BIG_ENDIAN": 0,
        "ARCH_CAN_SHIFT_FULL_LONG": 1,
    }, b"\n"),
    # RISC-V ELF psABI (LP64D): LP64, little-endian. On RV64, SRL takes the
    # count from the low six bits of rs2: by 64 is by 0.
    "riscv64-linux-gnu": ({
        **LP64,
        "ARCH_IS_BIG_ENDIAN": 0,
        "ARCH_CAN_SHIFT_FULL_LONG": 0,
    }, b"\n"),
    # SPARC V9 ABI (64-bit SPARC Compliance Definition): LP64, big-endian.
    # SRLX takes the count from the low six bits of its register: by 64 is
    # by 0.
    "sparc64-linux-gnu": ({
        **LP64,
        "ARCH_IS_BIG_ENDIAN": 1,
        "ARCH_CAN_SHIFT_FULL_LONG": 0,
    }, b"\n"),
    # Microsoft x86 (32-bit Windows) ABI: ILP32 like i386 System V, but
    # double aligned to 8 in structures. SHR r/m32, CL masks the count to 5
    # bits: by 32 is by 0. The header is a text stream: CR LF line ends.
    "i686-w64-mingw32": ({
        "ARCH_ALIGN_DOUBLE_MOD": 8,
        "ARCH_IS_BIG_ENDIAN": 0,
        "ARCH_CAN_SHIFT_FULL_LONG": 0,
    }, b"\r\n"),
    # WebAssembly C ABI (BasicCABI of the tool conventions) for wasm32: ILP32,
    # little-endian (linear memory is), every scalar aligned to its size,
    # double to 8. i32.shr_u takes the count modulo 32: by 32 is by 0. The
    # comparisons of addresses are i32.lt_u and kin; i32.shr_s fills with the
    # sign, i32.div_s truncates toward zero; f32 and f64 are IEEE binary32
    # and binary64.
    "wasm32-wasi": ({
        "ARCH_ALIGN_DOUBLE_MOD": 8,
        "ARCH_IS_BIG_ENDIAN": 0,
        "ARCH_CAN_SHIFT_FULL_LONG": 0,
    }, b"\n"),
}

# musl keeps the data layout of the psABI, like glibc; the header is the
# same. The clang build for Windows keeps the Microsoft x64 ABI of the
# mingw-w64 one.
TARGETS["x86_64-linux-musl"] = TARGETS["x86_64-linux-gnu"]
TARGETS["aarch64-linux-musl"] = TARGETS["aarch64-linux-gnu"]
TARGETS["x86_64-windows-gnu"] = TARGETS["x86_64-w64-mingw32"]
# macOS on x86_64 follows System V AMD64 (LP64), the header is no text
# stream, and the shifts are x86's. Apple's arm64 ABI is AAPCS64 with its own
# changes to argument passing and char signedness, none of which the header
# shows: LP64, little-endian, LSRV by 64 is by 0.
TARGETS["x86_64-macos"] = TARGETS["x86_64-linux-gnu"]
TARGETS["aarch64-macos"] = TARGETS["aarch64-linux-gnu"]


def values(target):
    return {**BASE, **COMMON, **TARGETS[target][0]}


def line_end(target):
    return TARGETS[target][1]
