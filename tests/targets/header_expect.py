"""Expected hostgauge headers for the targets of the build matrix.

A target's header is the reference header of the 32-bit x86 build
(reference_i686.h) with the values that differ on that target put in. The
values come from each target's ABI and processor manuals, never from running
the probes. The two cache lines are measured, and under emulation their
timings mean nothing: they are checked for their form only.
"""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
DEFINE = re.compile(rb"#define (ARCH_\w+) (.*)")
CACHE = re.compile(rb"#define (ARCH_CACHE[12]_SIZE) ([1-9][0-9]*)")
MEASURED = b"<measured>"


def reference_lines():
    with open(os.path.join(HERE, "reference_i686.h"), "rb") as f:
        return f.read().split(b"\n")[:-1]


def expected_lines(values):
    """The reference lines with each name in values given its value."""
    names = set()
    lines = []
    for line in reference_lines():
        m = DEFINE.fullmatch(line)
        if m and m.group(1).decode() in values:
            name = m.group(1).decode()
            names.add(name)
            line = b"#define %s %s" % (name.encode(), str(values[name]).encode())
        lines.append(line)
    unknown = set(values) - names
    if unknown:
        raise KeyError("no such definition: " + ", ".join(sorted(unknown)))
    return lines


def cache_errors(got):
    """Both cache values are powers of two from 512 to 1048576, the second
    not below the first."""
    sizes = []
    for line in got:
        m = CACHE.fullmatch(line)
        if m:
            sizes.append(int(m.group(2)))
    if len(sizes) != 2:
        return ["cache lines malformed"]
    errors = ["cache size %d is not a power of two from 512 to 1048576" % s
              for s in sizes if s < 512 or s > 1048576 or s & (s - 1)]
    if sizes[1] < sizes[0]:
        errors.append("second cache size %d below the first %d" % (sizes[1], sizes[0]))
    return errors


def compare(data, want, line_end):
    if not data.endswith(line_end):
        return ["header does not end with %r" % line_end]
    got = data[:-len(line_end)].split(line_end)
    if line_end != b"\n" and any(b"\n" in line for line in got):
        return ["a line ends in a bare newline, not %r" % line_end]
    errors = []
    if len(got) != len(want):
        errors.append("%d lines, expected %d" % (len(got), len(want)))
    for no, (g, w) in enumerate(zip(got, want), 1):
        if w.endswith(MEASURED):
            ok = g.startswith(w[:-len(MEASURED)])
        else:
            ok = g == w
        if not ok:
            errors.append("line %d: %r, expected %r" % (no, g, w))
    return errors + cache_errors(got)


def header_rows(target, values, line_end=b"\n"):
    """One row: hostgauge writes arch.h, which must be the target's header
    with lines ended by line_end (CR LF where the header is a text stream)."""
    want = expected_lines(values)

    def check(res):
        path = os.path.join(res.dir, "arch.h")
        if not os.path.isfile(path):
            return "arch.h missing"
        with open(path, "rb") as f:
            errors = compare(f.read(), want, line_end)
        return "\n      ".join(errors) or None

    return [{"name": "header on " + target, "args": ["arch.h"], "stdout": b"", "check": check}]
