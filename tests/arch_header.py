"""hostgauge's header: its layout, which every test of the header reads, and
the checks built on it.

The layout is the first line, then each section (a blank line, its banner, a
blank line) with its definitions in order. A definition's value is one of:
  VALUE:    decided by the build or the machine; the pattern gives the
            values any target may have, the machine table (tests/targets/
            machines.py) the value of each target;
  FIXED:    the same text everywhere;
  MEASURED: timed on the machine running the probe; the pattern gives the
            form, and no table can state the value.
"""
import os
import re

from rows import nothing_created

VALUE, FIXED, MEASURED = "value", "fixed", "measured"

FIRST = b"/* Parameters derived from machine and compiler architecture */"
BANNER = b"\t /* ---------------- %s ---------------- */"
POW2 = rb"(1|2|4|8|16)"
BIT = rb"(0|1)"
SIZE = rb"([1-9][0-9]*)"

# (section title, [(name, kind, pattern or fixed text)]) in the header's order.
SECTIONS = [
    (b"Scalar alignments",
     [("ARCH_ALIGN_%s_MOD" % t, VALUE, POW2)
      for t in ("SHORT", "INT", "LONG", "PTR", "FLOAT", "DOUBLE")]),
    (b"Scalar sizes",
     [("ARCH_LOG2_SIZEOF_%s" % t, VALUE, rb"([0-4])") for t in ("SHORT", "INT", "LONG")]
     + [("ARCH_SIZEOF_%s" % t, VALUE, POW2) for t in ("PTR", "FLOAT", "DOUBLE")]
     + [("ARCH_FLOAT_MANTISSA_BITS", VALUE, rb"(24|15)"),
        ("ARCH_DOUBLE_MANTISSA_BITS", VALUE, rb"(53|47)")]),
    (b"Unsigned max values",
     [("ARCH_MAX_UCHAR", FIXED, b"((unsigned char)0xff + (unsigned char)0)"),
      ("ARCH_MAX_USHORT", VALUE, rb"\(\(unsigned short\)0x((?:ff)+) \+ \(unsigned short\)0\)"),
      ("ARCH_MAX_UINT", FIXED, b"((unsigned int)~0 + (unsigned int)0)"),
      ("ARCH_MAX_ULONG", FIXED, b"((unsigned long)~0L + (unsigned long)0)")]),
    (b"Cache sizes",
     [("ARCH_CACHE1_SIZE", MEASURED, SIZE), ("ARCH_CACHE2_SIZE", MEASURED, SIZE)]),
    (b"Miscellaneous",
     [("ARCH_IS_BIG_ENDIAN", VALUE, BIT),
      ("ARCH_PTRS_ARE_SIGNED", VALUE, BIT),
      ("ARCH_FLOATS_ARE_IEEE", VALUE, BIT),
      # C++ defines right shifts of negative values as arithmetic, and
      # division as truncating: the machine cannot differ here.
      ("ARCH_ARITH_RSHIFT", VALUE, rb"2"),
      ("ARCH_CAN_SHIFT_FULL_LONG", VALUE, BIT),
      ("ARCH_DIV_NEG_POS_TRUNCATES", VALUE, rb"1")]),
]

DEFINITIONS = [d for _, defs in SECTIONS for d in defs]
VALUE_NAMES = [name for name, kind, _ in DEFINITIONS if kind == VALUE]
CACHE_SIZES = {512 << k for k in range(12)}


def expected_lines(values=None):
    """The header's lines in order, as (shown, pattern) pairs: the pattern is
    to match the whole line, shown is the line with the value's pattern in
    place where the value is free. Without values a VALUE definition may take
    any value its pattern allows; with values (name -> value, every VALUE
    name and no other) it must be its value there."""
    if values is not None:
        unknown = set(values) - set(VALUE_NAMES)
        missing = set(VALUE_NAMES) - set(values)
        if unknown or missing:
            raise KeyError("values unknown: %s; missing: %s"
                           % (", ".join(sorted(unknown)) or "none",
                              ", ".join(sorted(missing)) or "none"))

    def fixed(text):
        return text, re.escape(text)

    out = [fixed(FIRST)]
    for title, defs in SECTIONS:
        out += [fixed(b""), fixed(BANNER % title), fixed(b"")]
        for name, kind, text in defs:
            head = b"#define %s " % name.encode()
            if kind == FIXED:
                out.append(fixed(head + text))
            elif kind == VALUE and values is not None:
                out.append(fixed(head + str(values[name]).encode()))
            else:
                out.append((head + text, re.escape(head) + text))
    return out


def header_text(values, eol=b"\n"):
    """A header in the layout, with the given values (name -> value) for
    every VALUE and MEASURED name."""
    lines = [FIRST]
    for title, defs in SECTIONS:
        lines += [b"", BANNER % title, b""]
        for name, kind, text in defs:
            value = text if kind == FIXED else str(values[name]).encode()
            lines.append(b"#define %s %s" % (name.encode(), value))
    return b"".join(line + eol for line in lines)


def line_errors(data, want, eol):
    """What is wrong with data as lines ended by eol against the expected
    lines want, line by line; empty when nothing is."""
    if not data.endswith(eol):
        return ["header does not end with %r: %r" % (eol, data[-40:])]
    lines = data[:-len(eol)].split(eol)
    if eol != b"\n" and any(b"\n" in line for line in lines):
        return ["a line ends in a bare newline, not %r" % eol]
    errors = []
    if len(lines) != len(want):
        errors.append("header has %d lines, expected %d" % (len(lines), len(want)))
    for no, (line, (shown, pattern)) in enumerate(zip(lines, want), 1):
        if not re.fullmatch(pattern, line):
            errors.append("line %d is %r, expected %r" % (no, line, shown))
    return errors


def definitions(data, eol=b"\n"):
    """Name -> value text of every definition line of data."""
    out = {}
    for line in data.split(eol):
        m = re.match(rb"#define (ARCH_\w+) (.*)$", line)
        if m:
            out[m.group(1).decode()] = m.group(2)
    return out


def cache_error(defs):
    """None if both cache sizes are powers of two from 512 to 1048576, the
    second not below the first."""
    c1, c2 = int(defs["ARCH_CACHE1_SIZE"]), int(defs["ARCH_CACHE2_SIZE"])
    if c1 not in CACHE_SIZES or c2 not in CACHE_SIZES or c2 < c1:
        return "cache sizes %d and %d: not powers of two from 512 to 1048576 in order" % (c1, c2)
    return None


def consistency_error(defs):
    """None if the values of one header agree with one another."""
    num = {k: int(x) for k, x in defs.items() if re.fullmatch(rb"[0-9]+", x)}
    ieee = num["ARCH_FLOATS_ARE_IEEE"]
    want = (24, 53) if ieee else (15, 47)
    if (num["ARCH_FLOAT_MANTISSA_BITS"], num["ARCH_DOUBLE_MANTISSA_BITS"]) != want:
        return "mantissa bits disagree with ARCH_FLOATS_ARE_IEEE %d" % ieee
    digits = re.search(rb"0x((?:ff)+) ", defs["ARCH_MAX_USHORT"]).group(1)
    if len(digits) != 2 << num["ARCH_LOG2_SIZEOF_SHORT"]:
        return "ARCH_MAX_USHORT has %d digits for LOG2_SIZEOF_SHORT %d" % (
            len(digits), num["ARCH_LOG2_SIZEOF_SHORT"])
    for t in ("PTR", "FLOAT", "DOUBLE"):
        if num["ARCH_ALIGN_%s_MOD" % t] > num["ARCH_SIZEOF_%s" % t]:
            return "ARCH_ALIGN_%s_MOD exceeds ARCH_SIZEOF_%s" % (t, t)
    return cache_error(defs)


def header_error(data, eol, values=None):
    """None if data is a complete header with eol line ends whose values
    agree with one another and, when values are given, are those values;
    else what is wrong."""
    errors = line_errors(data, expected_lines(values), eol)
    if errors:
        return "\n      ".join(errors)
    return consistency_error(definitions(data, eol))


def header_at(path, eol=b"\n", values=None):
    """check: the run wrote a header at path (see header_error)."""
    def check(res):
        full = os.path.join(res.dir, path)
        if not os.path.isfile(full):
            return "no header at %s" % path
        with open(full, "rb") as f:
            return header_error(f.read(), eol, values)
    return check


def header_alone(eol=b"\n"):
    """check: the run wrote a header at arch.h and left no other file."""
    header, alone = header_at("arch.h", eol), nothing_created("arch.h")
    return lambda res: header(res) or alone(res)


def open_failure(name, args, path, **keys):
    """A row whose output cannot be opened: the message, status 1, no output."""
    msg = b"hostgauge: can't open " + path + b" for writing"
    row = {"name": name, "args": args, "stdout": b"", "status": 1, "stderr": msg + b"\n",
           # Standard error is a text stream there too.
           "overrides": {"windows": {"stderr": msg + b"\r\n"}}}
    row.update(keys)
    return row
