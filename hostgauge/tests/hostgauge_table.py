"""Black-box rows for hostgauge: the header's layout line by line, the open
failures, replacing an existing file, ignoring further arguments, and a write
error on the header.

Values that the build or the machine decides are checked for their range and
for their agreement with one another; every other byte is fixed.
"""
import os
import re

BANNER = b"\t /* ---------------- %s ---------------- */"
POW2 = rb"(1|2|4|8|16)"
BIT = rb"(0|1)"


def _banner(title):
    return [b"", BANNER % title, b""]


# One pattern per line, in order; each must match the whole line.
LINES = (
    [re.escape(b"/* Parameters derived from machine and compiler architecture */")]
    + [re.escape(x) for x in _banner(b"Scalar alignments")]
    + [rb"#define ARCH_ALIGN_%s_MOD %s" % (t, POW2)
       for t in (b"SHORT", b"INT", b"LONG", b"PTR", b"FLOAT", b"DOUBLE")]
    + [re.escape(x) for x in _banner(b"Scalar sizes")]
    + [rb"#define ARCH_LOG2_SIZEOF_%s ([0-4])" % t for t in (b"SHORT", b"INT", b"LONG")]
    + [rb"#define ARCH_SIZEOF_%s %s" % (t, POW2) for t in (b"PTR", b"FLOAT", b"DOUBLE")]
    + [rb"#define ARCH_FLOAT_MANTISSA_BITS (24|15)", rb"#define ARCH_DOUBLE_MANTISSA_BITS (53|47)"]
    + [re.escape(x) for x in _banner(b"Unsigned max values")]
    + [re.escape(b"#define ARCH_MAX_UCHAR ((unsigned char)0xff + (unsigned char)0)"),
       rb"#define ARCH_MAX_USHORT \(\(unsigned short\)0x((?:ff)+) \+ \(unsigned short\)0\)",
       re.escape(b"#define ARCH_MAX_UINT ((unsigned int)~0 + (unsigned int)0)"),
       re.escape(b"#define ARCH_MAX_ULONG ((unsigned long)~0L + (unsigned long)0)")]
    + [re.escape(x) for x in _banner(b"Cache sizes")]
    + [rb"#define ARCH_CACHE1_SIZE ([1-9][0-9]*)", rb"#define ARCH_CACHE2_SIZE ([1-9][0-9]*)"]
    + [re.escape(x) for x in _banner(b"Miscellaneous")]
    + [rb"#define ARCH_IS_BIG_ENDIAN " + BIT,
       rb"#define ARCH_PTRS_ARE_SIGNED " + BIT,
       rb"#define ARCH_FLOATS_ARE_IEEE " + BIT,
       # C++ defines right shifts of negative values as arithmetic, and
       # division as truncating: the machine cannot differ here.
       rb"#define ARCH_ARITH_RSHIFT 2",
       rb"#define ARCH_CAN_SHIFT_FULL_LONG " + BIT,
       rb"#define ARCH_DIV_NEG_POS_TRUNCATES 1"]
)
assert len(LINES) == 42


def _values(lines):
    """Name -> captured value text of every definition line."""
    out = {}
    for line in lines:
        m = re.match(rb"#define (ARCH_\w+) (.*)$", line)
        if m:
            out[m.group(1).decode()] = m.group(2)
    return out


def _consistency(lines):
    v = _values(lines)
    num = {k: int(x) for k, x in v.items() if re.fullmatch(rb"[0-9]+", x)}
    ieee = num["ARCH_FLOATS_ARE_IEEE"]
    want = (24, 53) if ieee else (15, 47)
    if (num["ARCH_FLOAT_MANTISSA_BITS"], num["ARCH_DOUBLE_MANTISSA_BITS"]) != want:
        return "mantissa bits disagree with ARCH_FLOATS_ARE_IEEE %d" % ieee
    digits = re.search(rb"0x((?:ff)+) ", v["ARCH_MAX_USHORT"]).group(1)
    if len(digits) != 2 << num["ARCH_LOG2_SIZEOF_SHORT"]:
        return "ARCH_MAX_USHORT has %d digits for LOG2_SIZEOF_SHORT %d" % (
            len(digits), num["ARCH_LOG2_SIZEOF_SHORT"])
    for t in ("PTR", "FLOAT", "DOUBLE"):
        if num["ARCH_ALIGN_%s_MOD" % t] > num["ARCH_SIZEOF_%s" % t]:
            return "ARCH_ALIGN_%s_MOD exceeds ARCH_SIZEOF_%s" % (t, t)
    c1, c2 = num["ARCH_CACHE1_SIZE"], num["ARCH_CACHE2_SIZE"]
    sizes = {512 << k for k in range(12)}
    if c1 not in sizes or c2 not in sizes or c2 < c1:
        return "cache sizes %d and %d: not powers of two from 512 to 1048576 in order" % (c1, c2)
    return None


def header_error(data, eol):
    """None if data is a complete header with eol line ends, else what is wrong."""
    if not data.endswith(eol):
        return "header does not end with a line end: %r" % data[-40:]
    lines = data[: -len(eol)].split(eol)
    if len(lines) != len(LINES):
        return "header has %d lines, expected %d" % (len(lines), len(LINES))
    for no, (line, pattern) in enumerate(zip(lines, LINES), 1):
        if not re.fullmatch(pattern, line):
            return "line %d is %r" % (no, line)
    return _consistency(lines)


def header_at(path, eol=b"\n"):
    def check(res):
        full = os.path.join(res.dir, path)
        if not os.path.isfile(full):
            return "no header at %s" % path
        with open(full, "rb") as f:
            return header_error(f.read(), eol)
    return check


def nothing_created(res):
    left = os.listdir(res.dir)
    return "the run created %s" % left if left else None


def directory_left_empty(res):
    inc = os.path.join(res.dir, "inc")
    return None if os.path.isdir(inc) and not os.listdir(inc) else "the directory inc was changed"


# Text streams on Windows end every line with a carriage return too.
CRLF = {"windows": {"check": header_at("arch.h", b"\r\n")}}


def open_failure(name, args, path, **keys):
    """A row whose output cannot be opened: the message, status 1, no output."""
    msg = b"hostgauge: can't open " + path + b" for writing"
    row = {"name": name, "args": args, "stdout": b"", "status": 1, "stderr": msg + b"\n",
           # Standard error is a text stream there too.
           "overrides": {"windows": {"stderr": msg + b"\r\n"}}}
    row.update(keys)
    return row


ROWS = [
    {"name": "layout", "args": ["arch.h"], "stdout": b"",
     "check": header_at("arch.h"), "overrides": CRLF},
    {"name": "relative path in a directory", "args": ["inc/arch.h"], "dirs": ["inc"], "stdout": b"",
     "check": header_at("inc/arch.h"),
     "overrides": {"windows": {"check": header_at("inc/arch.h", b"\r\n")}}},
    {"name": "existing file replaced", "args": ["arch.h"], "stdout": b"",
     "files": {"arch.h": b"#define OLD 1\n" * 400},
     "check": header_at("arch.h"), "overrides": CRLF},
    {"name": "second argument ignored", "args": ["arch.h", "other.h"], "stdout": b"",
     "files": {"other.h": b"keep me\n"}, "after": {"other.h": b"keep me\n"},
     "check": header_at("arch.h"), "overrides": CRLF},
    {"name": "second argument not created", "args": ["arch.h", "other.h"], "stdout": b"",
     "after": {"other.h": None}, "check": header_at("arch.h"), "overrides": CRLF},
    open_failure("missing directory", ["nodir/arch.h"], b"nodir/arch.h", check=nothing_created),
    open_failure("path is a directory", ["inc"], b"inc", dirs=["inc"], check=directory_left_empty),
    open_failure("no argument", [], b"(null)", check=nothing_created),
    open_failure("empty first argument", ["", "arch.h"], b"", check=nothing_created),
    {"name": "write error on the header", "args": ["/dev/full"], "stdout": b"", "status": 1,
     "stderr": b"hostgauge: can't write /dev/full\n", "hosts": {"linux"}},
]
