"""archheader: the header from the compile-only probe's records, and values
given by hand, against the header hostgauge wrote by running on this build's
target (through its emulator, if any). The build passes the probe objects it
compiled and that header in the environment (probe/CMakeLists.txt)."""
import os
import re
import resource
import shutil
import subprocess

from arch_header import header_error, header_text
from rows import POSIX, Skipped, nothing_created

PINNABLE = ["ARCH_CACHE1_SIZE", "ARCH_CACHE2_SIZE", "ARCH_PTRS_ARE_SIGNED",
            "ARCH_CAN_SHIFT_FULL_LONG"]


def read(path):
    with open(path, "rb") as f:
        return f.read()


RUN = read(os.environ["TELLGAUGE_RUN_HEADER"])
EOL = b"\r\n" if b"\r\n" in RUN else b"\n"
OBJECT = read(os.environ["TELLGAUGE_PROBE_OBJECT"])
RUN_VALUES = dict(re.findall(rb"^#define (ARCH_\w+) (.*?)\r?$", RUN, re.M))
RUN_PINS = ["%s=%s" % (n, RUN_VALUES[n.encode()].decode()) for n in PINNABLE]


def replaced(header, values):
    """header with the lines of the names in values (name -> bytes, or None
    for the line of a value known only on the target) replaced."""
    for name, value in values.items():
        line = (b"/* %s is known only on the target */" % name.encode() if value is None
                else b"#define %s %s" % (name.encode(), value))
        header = re.sub(rb"(?m)^#define %s .*?(?=\r?$)" % name.encode(),
                        line.replace(b"\\", b"\\\\"), header)
    return header


PROBE_ALONE = replaced(RUN, {n: None for n in PINNABLE})


def failing(name, args, message, **keys):
    """A row that ends with status 1 and message on standard error."""
    row = {"name": name, "args": args, "status": 1, "stderr": b"archheader: %s\n" % message,
           "overrides": {"windows": {"stderr": b"archheader: %s\r\n" % message}}}
    row.update(keys)
    return row


def five_pinned_runs(res):
    """check: five hostgauge runs, each pinned to the same values, give five
    identical headers."""
    emulator, reader = res.command[:-1], res.command[-1]
    hostgauge = os.environ["TELLGAUGE_HOSTGAUGE"].encode()
    pins = [b"ARCH_CACHE1_SIZE=32768", b"ARCH_CACHE2_SIZE=262144"]
    headers = set()
    for k in range(5):
        run, pinned = b"run%d.h" % k, b"pinned%d.h" % k
        for cmd in (emulator + [hostgauge, run], emulator + [reader, pinned, run] + pins):
            p = subprocess.run(cmd, cwd=res.dir, env=res.env, capture_output=True, timeout=300)
            if p.returncode != 0 or p.stderr:
                return "%r: status %d, %r" % (cmd, p.returncode, p.stderr)
        headers.add(read(os.path.join(res.dir, pinned.decode())))
    if len(headers) != 1:
        return "five pinned runs gave %d different headers" % len(headers)
    want = replaced(RUN, {"ARCH_CACHE1_SIZE": b"32768", "ARCH_CACHE2_SIZE": b"262144"})
    return None if headers == {want} else "the pinned header is %r" % headers.pop()


def same_file(path, want):
    return {"after": {path: want}}


ROWS = [
    {"name": "the probe's header with the run's four values is the run's header",
     "files": {"probe.o": OBJECT}, "args": ["probe.h", "probe.o"] + RUN_PINS,
     **same_file("probe.h", RUN)},
    {"name": "the probe's header alone: the run's 22 values, the four known only on the target",
     "files": {"probe.o": OBJECT}, "args": ["probe.h", "probe.o"],
     **same_file("probe.h", PROBE_ALONE)},
    {"name": "values given in any order, the output in place of the input",
     "files": {"arch.h": PROBE_ALONE}, "args": ["arch.h", "arch.h"] + RUN_PINS[::-1],
     **same_file("arch.h", RUN)},
    {"name": "a run's header pinned: only the given lines change",
     "files": {"run.h": RUN},
     "args": ["pinned.h", "run.h", "ARCH_CACHE1_SIZE=0000512", "ARCH_PTRS_ARE_SIGNED=1"],
     **same_file("pinned.h", replaced(RUN, {"ARCH_CACHE1_SIZE": b"512",
                                            "ARCH_PTRS_ARE_SIGNED": b"1"}))},
    {"name": "a run's header read back unchanged", "files": {"run.h": RUN},
     "args": ["copy.h", "run.h"], **same_file("copy.h", RUN)},
    {"name": "five pinned runs give one header", "files": {"run.h": RUN},
     "args": ["pinned.h", "run.h"], "check": five_pinned_runs},
    {"name": "the largest cache sizes", "files": {"run.h": RUN},
     "args": ["pinned.h", "run.h", "ARCH_CACHE1_SIZE=1048576", "ARCH_CACHE2_SIZE=1048576"],
     **same_file("pinned.h", replaced(RUN, {"ARCH_CACHE1_SIZE": b"1048576",
                                            "ARCH_CACHE2_SIZE": b"1048576"}))},
    {"name": "the smallest cache sizes", "files": {"run.h": RUN},
     "args": ["pinned.h", "run.h", "ARCH_CACHE1_SIZE=512", "ARCH_CACHE2_SIZE=512"],
     **same_file("pinned.h", replaced(RUN, {"ARCH_CACHE1_SIZE": b"512",
                                            "ARCH_CACHE2_SIZE": b"512"}))},
]

USAGE = (b"usage: archheader OUTPUT INPUT [NAME=VALUE ...]; "
         b"archheader -m OUTPUT MACRO INPUT [MACRO INPUT ...]")
NOT_GIVABLE = (b"cannot be given; the values that can are ARCH_CACHE1_SIZE, ARCH_CACHE2_SIZE, "
               b"ARCH_PTRS_ARE_SIGNED and ARCH_CAN_SHIFT_FULL_LONG")
for name, arg in [("a value the compiler fixes", "ARCH_SIZEOF_PTR=8"),
                  ("an unknown name", "ARCH_CACHE3_SIZE=1"),
                  ("a name in lower case", "arch_cache1_size=1")]:
    ROWS.append(failing("refused: " + name, ["out.h", "probe.o", arg],
                        arg.split("=")[0].encode() + b" " + NOT_GIVABLE,
                        files={"probe.o": OBJECT}, after={"out.h": None}))
for name, value in [("empty", ""), ("a sign", "-1"), ("a plus sign", "+1"), ("a unit", "32k"),
                    ("a space", " 1"), ("hex", "0x100")]:
    arg = "ARCH_CACHE1_SIZE=" + value
    ROWS.append(failing("refused: a value that is no number, " + name, ["out.h", "probe.o", arg],
                        arg.encode() + b": the value is not a number",
                        files={"probe.o": OBJECT}, after={"out.h": None}))
CACHE_RANGE = b"a power of two from 512 to 1048576"
for name, arg, range_text in [
        ("past an int", "ARCH_CACHE1_SIZE=2147483648", CACHE_RANGE),
        ("far past an int", "ARCH_CACHE1_SIZE=99999999999999999999", CACHE_RANGE),
        ("no power of two", "ARCH_CACHE1_SIZE=12", CACHE_RANGE),
        ("below the smallest", "ARCH_CACHE2_SIZE=256", CACHE_RANGE),
        ("past the largest", "ARCH_CACHE2_SIZE=2097152", CACHE_RANGE),
        ("a flag of 7", "ARCH_PTRS_ARE_SIGNED=7", b"0 or 1"),
        ("a flag of 2", "ARCH_CAN_SHIFT_FULL_LONG=2", b"0 or 1")]:
    ROWS.append(failing("refused: a value out of range, " + name, ["out.h", "probe.o", arg],
                        arg.encode() + b": the value is out of range: " + range_text,
                        files={"probe.o": OBJECT}, after={"out.h": None}))
ROWS.append(failing("refused: the second-level cache below the first",
                    ["out.h", "probe.o", "ARCH_CACHE1_SIZE=65536", "ARCH_CACHE2_SIZE=32768"],
                    b"ARCH_CACHE2_SIZE 32768 is below ARCH_CACHE1_SIZE 65536",
                    files={"probe.o": OBJECT}, after={"out.h": None}))

ROWS += [
    failing("refused: a value given twice",
            ["out.h", "probe.o", "ARCH_CACHE1_SIZE=512", "ARCH_CACHE1_SIZE=512"],
            b"ARCH_CACHE1_SIZE is given twice", files={"probe.o": OBJECT}, after={"out.h": None}),
    failing("no input", ["out.h"], USAGE),
    failing("no arguments", [], USAGE),
    failing("two inputs without -m", ["out.h", "a.h", "b.h"], USAGE),
    failing("an input that does not exist", ["out.h", "missing.o"], b"can't read missing.o",
            after={"out.h": None}),
    failing("a text file", ["out.h", "notes.txt"],
            b"notes.txt holds no probe records: neither an object of the probe (stripped?) "
            b"nor a header hostgauge or archheader wrote",
            files={"notes.txt": b"hello\n"}, after={"out.h": None}),
    failing("records cut short", ["out.h", "cut.o"], b"cut.o: the probe's records are damaged",
            files={"cut.o": OBJECT[:OBJECT.index(b"ARCH_SIZEOF_PTR")]}, after={"out.h": None}),
    failing("a record changed", ["out.h", "bad.o"], b"bad.o: the probe's records are damaged",
            files={"bad.o": OBJECT.replace(b"\nARCH_SIZEOF_FLOAT ", b"\nARCH_SIZEOF_FLOAX ")},
            after={"out.h": None}),
    failing("records of two builds", ["out.h", "two.o"],
            b"two.o holds the records of more than one build of the probe",
            files={"two.o": OBJECT + OBJECT.replace(b"\nARCH_SIZEOF_FLOAT \x00004\n",
                                                    b"\nARCH_SIZEOF_FLOAT \x00008\n")},
            after={"out.h": None}),
    {"name": "two copies of the same records count once", "files": {"two.o": OBJECT + OBJECT},
     "args": ["out.h", "two.o"], **same_file("out.h", PROBE_ALONE)},
    failing("a header with a line out of its layout", ["out.h", "run.h"],
            b"run.h is not a header in hostgauge's layout",
            files={"run.h": RUN.replace(b"#define ARCH_SIZEOF_PTR", b"#define  ARCH_SIZEOF_PTR")},
            after={"out.h": None}),
    failing("a header cut short", ["out.h", "run.h"], b"run.h is not a header in hostgauge's layout",
            files={"run.h": RUN[:-len(EOL)]}, after={"out.h": None}),
    failing("a header with a value the compiler fixes stated unknown",
            ["out.h", "run.h"], b"run.h is not a header in hostgauge's layout",
            files={"run.h": RUN.replace(
                b"#define ARCH_SIZEOF_PTR %s" % RUN_VALUES[b"ARCH_SIZEOF_PTR"],
                b"/* ARCH_SIZEOF_PTR is known only on the target */")},
            after={"out.h": None}),
    failing("an output that cannot be opened", ["no/such/dir/out.h", "probe.o"],
            b"can't open no/such/dir/out.h for writing", files={"probe.o": OBJECT}),
    failing("an input that is a directory", ["out.h", "dir"], b"can't read dir: not a regular file",
            dirs=["dir"], after={"out.h": None}, hosts=POSIX),
    failing("an output that cannot be written", ["/dev/full", "probe.o"],
            b"can't write /dev/full", files={"probe.o": OBJECT}, hosts=POSIX),
]

if "TELLGAUGE_PROBE_LTO_OBJECT" in os.environ:
    ROWS.append(failing(
        "an LTO object refused", ["out.h", "lto.o"],
        b"lto.o is an LTO object, which holds no records: compile the probe without -flto",
        files={"lto.o": read(os.environ["TELLGAUGE_PROBE_LTO_OBJECT"])}, after={"out.h": None}))

if "TELLGAUGE_PROBE_ALIGN_DOUBLE_OBJECT" in os.environ:
    ROWS.append({
        "name": "-malign-double: double aligned to 8",
        "files": {"aligned.o": read(os.environ["TELLGAUGE_PROBE_ALIGN_DOUBLE_OBJECT"])},
        "args": ["aligned.h", "aligned.o"],
        **same_file("aligned.h", replaced(PROBE_ALONE, {"ARCH_ALIGN_DOUBLE_MOD": b"8"}))})


def compiled_by_both(triple):
    """setup: the probe compiled for triple by its gcc (gcc.o) and by clang
    (clang.o)."""
    source = os.environ["TELLGAUGE_PROBE_SOURCE"]
    gcc = "gcc" if triple is None else triple + "-gcc"
    target = [] if triple is None else ["--target=" + triple]

    def setup(d):
        for cmd, out in (([gcc], "gcc.o"), (["clang"] + target, "clang.o")):
            p = subprocess.run(cmd + ["-std=c99", "-c", source, "-o", os.path.join(d, out)],
                               capture_output=True)
            if p.returncode != 0:
                raise Skipped("%s cannot compile the probe here: %s"
                              % (cmd[0], p.stderr.decode(errors="replace")[:200]))
    return setup


def same_as_clang(res):
    p = subprocess.run(res.command + ["clang.h", "clang.o"], cwd=res.dir, capture_output=True)
    if p.returncode != 0:
        return "clang's object: status %d, %r" % (p.returncode, p.stderr)
    if read(os.path.join(res.dir, "clang.h")) != read(os.path.join(res.dir, "gcc.h")):
        return "gcc's and clang's records differ"
    return None


# Each target's gcc against clang for the same target. clang 14's m68k
# target lays out int, long, pointers and floats aligned to 4 (double to 8)
# where GCC and the Linux m68k ABI align them to 2: the compilers differ
# there, and the probe shows it.
BOTH = [None, "i686-linux-gnu", "s390x-linux-gnu", "powerpc-linux-gnu", "aarch64-linux-gnu",
        "arm-linux-gnueabihf", "mips-linux-gnu", "riscv64-linux-gnu", "sparc64-linux-gnu",
        "arm-linux-gnueabi", "mipsel-linux-gnu", "mips64el-linux-gnuabi64",
        "powerpc64le-linux-gnu"]
if "TELLGAUGE_PROBE_SOURCE" in os.environ:
    for triple in BOTH:
        gcc = "gcc" if triple is None else triple + "-gcc"
        missing = [c for c in (gcc, "clang") if shutil.which(c) is None]
        ROWS.append({"name": "gcc and clang give the same records for " + (triple or "this machine"),
                     "setup": compiled_by_both(triple), "args": ["gcc.h", "gcc.o"],
                     "check": same_as_clang, "hosts": {"linux"},
                     "skip": "not installed: " + " ".join(missing) if missing else None})


# Merging: lines all inputs share stand once, each run of lines that differ
# as one #if/#elif chain on the inputs' macros, and any other architecture
# stops at the #error.
WIDE = {**RUN_VALUES, b"ARCH_ALIGN_LONG_MOD": b"8", b"ARCH_ALIGN_PTR_MOD": b"8",
        b"ARCH_SIZEOF_PTR": b"8", b"ARCH_CACHE1_SIZE": b"512"}
NARROW = {**WIDE, b"ARCH_ALIGN_LONG_MOD": b"4", b"ARCH_ALIGN_PTR_MOD": b"4",
          b"ARCH_SIZEOF_PTR": b"4"}


def as_header(values, eol=b"\n"):
    return header_text({k.decode(): v.decode() for k, v in values.items()}, eol)


def merged_text(eol=b"\n"):
    wide, narrow = as_header(WIDE).split(b"\n"), as_header(NARROW).split(b"\n")
    out = [wide[0], b"#if !defined(WIDE) && !defined(NARROW)",
           b'#error "the architecture header holds the values of WIDE and NARROW only"', b"#endif"]
    out += wide[1:6]  # through ARCH_ALIGN_INT_MOD
    out += [b"#if defined(WIDE)"] + wide[6:8] + [b"#elif defined(NARROW)"] + narrow[6:8]
    out += [b"#endif"] + wide[8:16]  # through ARCH_LOG2_SIZEOF_INT
    out += [b"#if defined(WIDE)"] + wide[16:17] + [b"#elif defined(NARROW)"] + narrow[16:17]
    out += [b"#endif"] + wide[17:-1]
    return b"".join(line + eol for line in out)


ROWS += [
    {"name": "two headers merged", "files": {"w.h": as_header(WIDE), "n.h": as_header(NARROW)},
     "args": ["-m", "arch.h", "WIDE", "w.h", "NARROW", "n.h"],
     **same_file("arch.h", merged_text())},
    {"name": "two headers with CR LF line ends merged",
     "files": {"w.h": as_header(WIDE, b"\r\n"), "n.h": as_header(NARROW, b"\r\n")},
     "args": ["-m", "arch.h", "WIDE", "w.h", "NARROW", "n.h"],
     **same_file("arch.h", merged_text(b"\r\n"))},
    {"name": "one header alone under its guard", "files": {"run.h": RUN},
     "args": ["-m", "arch.h", "ONLY", "run.h"],
     **same_file("arch.h", RUN.replace(EOL, EOL + b"#if !defined(ONLY)" + EOL + b'#error "the '
                                       b'architecture header holds the values of ONLY only"' + EOL
                                       + b"#endif" + EOL, 1))},
    {"name": "a probe object and a header merged, values unknown in one",
     "files": {"probe.o": OBJECT, "run.h": RUN}, "args": ["-m", "arch.h", "P", "probe.o", "R", "run.h"],
     "check": lambda res: None if read(os.path.join(res.dir, "arch.h")).count(
         b"#elif defined(R)") == 3 else "expected three chains: the cache lines, the two bits"},
    failing("merge: no input", ["-m", "arch.h"], USAGE),
    failing("merge: a macro without its input", ["-m", "arch.h", "A", "a.h", "B"], USAGE),
    failing("merge: a macro that is no name", ["-m", "arch.h", "defined(A)", "run.h"],
            b"defined(A) is no macro name", files={"run.h": RUN}, after={"arch.h": None}),
    failing("merge: a macro twice", ["-m", "arch.h", "A", "run.h", "A", "run.h"],
            b"A is given twice", files={"run.h": RUN}, after={"arch.h": None}),
    failing("merge: line ends that differ", ["-m", "arch.h", "A", "lf.h", "B", "crlf.h"],
            b"crlf.h has other line ends than lf.h: a Windows target's header shares no file "
            b"with another's",
            files={"lf.h": as_header(WIDE), "crlf.h": as_header(NARROW, b"\r\n")},
            after={"arch.h": None}),
    failing("merge: an input that is no header", ["-m", "arch.h", "A", "run.h", "B", "x.txt"],
            b"x.txt holds no probe records: neither an object of the probe (stripped?) nor a "
            b"header hostgauge or archheader wrote", files={"run.h": RUN, "x.txt": b"x"}, after={"arch.h": None}),
]


def checks_under(expect):
    """check: the header checks (C and C++) compiled against arch.h by each
    compiler prefix: pass, or stop with the merged header's #error."""
    checks = os.path.join(os.path.dirname(os.environ["TELLGAUGE_PROBE_SOURCE"]), "..", "tests",
                          "header_check")

    def check(res):
        for prefix, passes in expect:
            for compiler, source, std in (("gcc", "check.c", "-std=c11"),
                                          ("g++", "check.cpp", "-std=c++20")):
                p = subprocess.run([prefix + compiler, std, "-I", res.dir, "-c", "-o", os.devnull,
                                    os.path.join(checks, source)], capture_output=True)
                if passes and p.returncode != 0:
                    return "%s%s fails: %s" % (prefix, compiler, p.stderr.decode()[:400])
                if not passes and (p.returncode == 0 or b"#error \"the architecture header holds "
                                   b"the values of __x86_64__ and __i386__ only\"" not in p.stderr):
                    return "%s%s does not stop at the #error: %s" % (prefix, compiler,
                                                                    p.stderr.decode()[:400])
        return None
    return check


def objects_by(compilers):
    """setup: the probe compiled by each (file, C compiler)."""
    source = os.environ["TELLGAUGE_PROBE_SOURCE"]

    def setup(d):
        for out, cc in compilers:
            subprocess.run([cc, "-std=c99", "-c", source, "-o", os.path.join(d, out)], check=True)
    return setup


if "TELLGAUGE_PROBE_SOURCE" in os.environ:
    needed = ["gcc", "g++"] + [t + c for t in ("i686-linux-gnu-", "s390x-linux-gnu-")
                                for c in ("gcc", "g++")]
    missing = [c for c in needed if shutil.which(c) is None]
    ROWS.append({
        "name": "x86_64 and i686 merged: checked under both, stopped under s390x",
        "setup": objects_by([("x86_64.o", "gcc"), ("i686.o", "i686-linux-gnu-gcc")]),
        "args": ["-m", "arch.h", "__x86_64__", "x86_64.o", "__i386__", "i686.o"],
        "check": checks_under([("", True), ("i686-linux-gnu-", True), ("s390x-linux-gnu-", False)]),
        "hosts": {"linux"}, "skip": "not installed: " + " ".join(missing) if missing else None})


# What archheader cannot stand behind is refused: each record against its
# name's form and range, the stored bytes, the lines of the block.
def record(name):
    m = re.search(rb"\n%s \0[0-9]{3}\n" % name, OBJECT)
    return m.group(0)


def changed(old, new):
    assert OBJECT.count(old) == 1, old
    return OBJECT.replace(old, new)


BEGIN = b"tellgauge probe records 2\n"
OBJECT_EOL = b"\0eol lf\n" if b"\0eol lf\n" in OBJECT else b"\0eol crlf\n"
AT = OBJECT.index(BEGIN)
INT_AT = AT - 64


def damaged(name, data, why=b""):
    return failing("records refused: " + name, ["out.h", "bad.o"],
                   b"bad.o: the probe's records are damaged" + why,
                   files={"bad.o": data}, after={"out.h": None})


ROWS += [damaged(name, changed(record(n), b"\n%s \0%s\n" % (n, new)), why)
         for name, n, new, why in [
             ("an alignment that is no power of two", b"ARCH_ALIGN_INT_MOD", b"003", b""),
             ("an alignment past its size", b"ARCH_ALIGN_DOUBLE_MOD", b"016",
              b": ARCH_ALIGN_DOUBLE_MOD exceeds ARCH_SIZEOF_DOUBLE"),
             ("a size of 0", b"ARCH_SIZEOF_PTR", b"000", b""),
             ("a size past 16", b"ARCH_LOG2_SIZEOF_LONG", b"032", b""),
             ("a shift result of 3", b"ARCH_ARITH_RSHIFT", b"003", b""),
             ("a division result of 2", b"ARCH_DIV_NEG_POS_TRUNCATES", b"002", b""),
             ("unsigned char of two bytes", b"ARCH_MAX_UCHAR", b"002", b""),
             ("unsigned short past the digits", b"ARCH_MAX_USHORT", b"009", b""),
             ("unsigned short unlike short", b"ARCH_MAX_USHORT", b"008",
              b": ARCH_MAX_USHORT does not have the digits of ARCH_LOG2_SIZEOF_SHORT"),
             ("text after a value", b"ARCH_SIZEOF_PTR", b"008 */ int injected; /*", b""),
             ("a value of two digits", b"ARCH_SIZEOF_PTR", b"08", b""),
             ("a value ended by CR LF", b"ARCH_SIZEOF_PTR", record(b"ARCH_SIZEOF_PTR")[-4:-1] + b"\r",
              b"")]]
ROWS += [
    damaged("a stray line inside the block",
            changed(record(b"ARCH_SIZEOF_PTR"), record(b"ARCH_SIZEOF_PTR") + b"/* x */\n")),
    damaged("a record twice",
            changed(record(b"ARCH_SIZEOF_PTR"), record(b"ARCH_SIZEOF_PTR") + record(b"ARCH_SIZEOF_PTR")[1:])),
    damaged("an unknown line end", changed(OBJECT_EOL, b"\0eol cr\n")),
    damaged("an int holding 2 for 1", OBJECT[:INT_AT] + bytes([OBJECT[INT_AT] ^ 3]) + OBJECT[INT_AT + 1:]),
    damaged("no stored bytes before the block", OBJECT[AT:]),
    {"name": "CR LF records of a Windows probe, read on any host",
     "files": {"w.o": changed(b"\0eol lf\n", b"\0eol crlf\n") if EOL == b"\n"
               else changed(b"\0eol crlf\n", b"\0eol lf\n")},
     "args": ["w.h", "w.o"],
     **same_file("w.h", PROBE_ALONE.replace(b"\n", b"\r\n") if EOL == b"\n"
                 else PROBE_ALONE.replace(b"\r\n", b"\n"))},
    {"name": "a lone copy of the first line, a string of its own, counts for nothing",
     "files": {"probe.o": OBJECT + b"\0" + BEGIN + b"\0"}, "args": ["out.h", "probe.o"],
     **same_file("out.h", PROBE_ALONE)},
    failing("the last line of the records alone", ["out.h", "end.o"],
            b"end.o holds no probe records: neither an object of the probe (stripped?) nor a header "
            b"hostgauge or archheader wrote",
            files={"end.o": OBJECT[OBJECT.index(b"tellgauge probe records end\n"):]}, after={"out.h": None}),
    failing("records of another version of the probe", ["out.h", "old.o"],
            b"old.o holds the records of another version of the probe: compile the "
            b"tellgauge_probe.c of this archheader's tellgauge",
            files={"old.o": changed(BEGIN, b"tellgauge probe records 1\n")}, after={"out.h": None}),
]


def header_with(old, new):
    assert RUN.count(old) == 1, old
    return RUN.replace(old, new)


def define(name):
    return b"#define %s %s" % (name, RUN_VALUES[name])


NOT_LAYOUT = b"run.h is not a header in hostgauge's layout"
ROWS += [failing("header refused: " + name, ["out.h", "run.h"], why,
                 files={"run.h": header_with(define(n), b"#define %s %s" % (n, new))},
                 after={"out.h": None})
         for name, n, new, why in [
             ("text after a value", b"ARCH_IS_BIG_ENDIAN",
              RUN_VALUES[b"ARCH_IS_BIG_ENDIAN"] + b" */ int injected; /*", NOT_LAYOUT),
             ("a flag of 7", b"ARCH_PTRS_ARE_SIGNED", b"7", NOT_LAYOUT),
             ("a leading zero", b"ARCH_SIZEOF_PTR", b"0" + RUN_VALUES[b"ARCH_SIZEOF_PTR"], NOT_LAYOUT),
             ("a cache of 12", b"ARCH_CACHE1_SIZE", b"12", NOT_LAYOUT),
             ("unsigned short with odd digits", b"ARCH_MAX_USHORT",
              b"((unsigned short)0xfff + (unsigned short)0)", NOT_LAYOUT),
             ("a logarithm of 5", b"ARCH_LOG2_SIZEOF_INT", b"5", NOT_LAYOUT),
             ("a mantissa unlike the IEEE test", b"ARCH_FLOAT_MANTISSA_BITS",
              b"15" if RUN_VALUES[b"ARCH_FLOAT_MANTISSA_BITS"] == b"24" else b"24",
              b"run.h: the mantissa widths do not follow ARCH_FLOATS_ARE_IEEE "
              + RUN_VALUES[b"ARCH_FLOATS_ARE_IEEE"])]]


def fifo(d):
    os.mkfifo(os.path.join(d, "fifo"))


def sparse(d):
    with open(os.path.join(d, "big.o"), "wb") as f:
        f.truncate((64 << 20) + 1)


ROWS += [
    failing("a FIFO as input", ["out.h", "fifo"], b"can't read fifo: not a regular file",
            setup=fifo, after={"out.h": None}, hosts={"linux"}),
    failing("a device as input", ["out.h", "/dev/zero"], b"can't read /dev/zero: not a regular file",
            after={"out.h": None}, hosts={"linux"}),
    failing("an input past 64 MiB", ["out.h", "big.o"],
            b"can't read big.o: larger than 64 MiB, so neither a probe object nor a header",
            setup=sparse, after={"out.h": None}, hosts=POSIX),
    failing("a merged header as input", ["out.h", "arch.h"],
            b"arch.h is a merged header: give the headers or probe objects it was merged from",
            files={"arch.h": merged_text()}, after={"out.h": None}),
]
ROWS += [failing("merge: %s as a macro name" % name, ["-m", "arch.h", name, "run.h"],
                 name.encode() + b" is no macro name", files={"run.h": RUN}, after={"arch.h": None})
         for name in ("defined", "__has_include", "__has_include_next", "__VA_ARGS__")]


def help_text(res):
    if not re.match(rb"usage: archheader OUTPUT INPUT \[NAME=VALUE \.\.\.\]\r?\n", res.stdout):
        return "--help wrote %r" % res.stdout[:200]
    return None


ROWS += [
    {"name": "--help on standard output", "args": ["--help"], "check": help_text},
    {"name": "--version on standard output", "args": ["--version"],
     "check": lambda res: None if re.fullmatch(rb"archheader \(tellgauge\) [0-9]+\.[0-9]+\.[0-9]+\r?\n",
                                               res.stdout) else "--version wrote %r" % res.stdout},
]


def mutations_refused_or_sound(res):
    """check: each byte of the stored constants and the records replaced in
    turn; every header written is one in the layout, its values in range
    and in agreement."""
    end = OBJECT.index(b"tellgauge probe records end\n")
    step = 1 if len(res.command) == 1 else 7
    written = 0
    for at in range(INT_AT, end, step):
        for byte in (b"9", b"\n"):
            if OBJECT[at:at + 1] == byte:
                continue
            with open(os.path.join(res.dir, "m.o"), "wb") as f:
                f.write(OBJECT[:at] + byte + OBJECT[at + 1:])
            out = os.path.join(res.dir, "m.h")
            if os.path.exists(out):
                os.remove(out)
            p = subprocess.run(res.command + ["m.h", "m.o"] + RUN_PINS, cwd=res.dir, env=res.env,
                               capture_output=True)
            if p.returncode != 0:
                continue
            written += 1
            error = header_error(read(out), EOL)
            if error:
                return "byte %d of the records as %r: %s" % (at - INT_AT, byte, error)
    return None if written else "no mutation wrote a header"


ROWS.append({"name": "mutated records: refused, or a sound header",
             "files": {"probe.o": OBJECT}, "args": ["out.h", "probe.o"],
             "check": mutations_refused_or_sound})


def compiled_in(flags, folder):
    """setup: the probe compiled by gcc with flags under folder (flagged.o)
    and plainly (plain.o)."""
    source = os.environ["TELLGAUGE_PROBE_SOURCE"]

    def setup(d):
        os.makedirs(os.path.join(d, folder))
        for name in ("tellgauge_probe.c", "tellgauge_layout.h"):
            shutil.copy(os.path.join(os.path.dirname(source), name), os.path.join(d, folder))
        for extra, out in ((flags, "flagged.o"), ([], "plain.o")):
            subprocess.run(["gcc", "-c", os.path.join(folder, "tellgauge_probe.c"), "-o", out] + extra,
                           cwd=d, check=True)
    return setup


def same_as_plain(res):
    p = subprocess.run(res.command + ["plain.h", "plain.o"], cwd=res.dir, capture_output=True)
    if p.returncode != 0:
        return "the plain object: status %d, %r" % (p.returncode, p.stderr)
    return None if read(os.path.join(res.dir, "plain.h")) == read(os.path.join(res.dir, "flagged.h")) \
        else "the headers differ"


if "TELLGAUGE_PROBE_SOURCE" in os.environ:
    ROWS += [{"name": name, "setup": compiled_in(flags, folder), "args": ["flagged.h", "flagged.o"],
              "check": same_as_plain, "hosts": {"linux"},
              "skip": None if shutil.which("gcc") else "no gcc"}
             for name, flags, folder in [
                 ("a -g object built under a folder named x.gnu.lto_y", ["-g"], "x.gnu.lto_y"),
                 ("-fkeep-inline-functions -g", ["-fkeep-inline-functions", "-g"], "src"),
                 ("the probe compiled as C++ gives its records as C", ["-x", "c++", "-std=c++98"],
                  "src")]]


def size_limit():
    """preexec: ulimit -f 1, below the header's size."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))


OLD = b"/* an older header */\n#define ARCH_OLD 1\n"

ROWS += [
    failing("size limit: the old header stays", ["arch.h", "run.h"], b"can't write arch.h",
            files={"run.h": RUN, "arch.h": OLD}, preexec=size_limit,
            after={"arch.h": OLD, "run.h": RUN}, check=nothing_created("arch.h", "run.h"),
            hosts={"linux"}),
]
