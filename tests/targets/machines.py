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
# s390x SRA/SRAG, PowerPC sraw/srawi, Arm ASRV), division truncating toward
# zero (IDIV, DIVIDE SINGLE, divw, SDIV: the remainder takes the dividend's
# sign), addresses compared as unsigned numbers, IEEE binary32/binary64 with
# their 24 and 53 significand bits.
COMMON = {
    "ARCH_ARITH_RSHIFT": 2,
    "ARCH_DIV_NEG_POS_TRUNCATES": 1,
    "ARCH_PTRS_ARE_SIGNED": 0,
    "ARCH_FLOATS_ARE_IEEE": 1,
    "ARCH_FLOAT_MANTISSA_BITS": 24,
    "ARCH_DOUBLE_MANTISSA_BITS": 53,
}

# LP64 with every scalar aligned to its size (System V AMD64, s390x ELF,
# AAPCS64).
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
}


def values(target):
    return {**BASE, **COMMON, **TARGETS[target][0]}


def line_end(target):
    return TARGETS[target][1]
