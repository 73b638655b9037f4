"""tellit rows for line sources larger than one read block (64 KiB).

Line files are read a block at a time and split into lines by tellit itself,
and so are standard input and pipes where the platform lets tellit split them
in the stream's own buffer; elsewhere those go line by line through the
library. Every row here puts lines across block boundaries: lines of many lengths
(empty, 998, 999, 1000 and longer than 999), a NUL in a line that straddles a
boundary, the last line without a newline just past a boundary, and sources
replaced or interrupted by a copy after the first block. The same data read
through -r, -i and a pipe must give the same items.
"""
from text_streams import add_windows_overrides

BLOCK = 1 << 16


def items(data):
    """The items of a line source: reads of at most 999 bytes through the
    first newline, the newline removed, each item ending at its first NUL."""
    out = []
    while data:
        nl = data.find(b"\n", 0, 999)
        n = nl + 1 if nl >= 0 else min(999, len(data))
        line, data = data[:n], data[n:]
        if line.endswith(b"\n"):
            line = line[:-1]
        out.append(line.split(b"\0")[0])
    return out


def written(data):
    return b" ".join(items(data))


def lengths_source():
    """Lines of lengths 0 to 1200 by steps of 7, then 998, 999, 1000, over
    several blocks, so that boundaries fall at many places within lines."""
    lines, k = [], 0
    while sum(len(x) + 1 for x in lines) < 3 * BLOCK + 5000:
        n = (k * 7) % 1201
        lines.append(bytes([ord("a") + k % 26]) * n)
        k += 1
    lines += [b"p" * 998, b"q" * 999, b"r" * 1000]
    return b"\n".join(lines) + b"\n"


def straddling_nul():
    """A NUL a few bytes before the first boundary, in a line that ends after it."""
    head = b"x" * 99 + b"\n"
    fill = head * ((BLOCK - 10) // len(head))
    return fill + b"y" * (BLOCK - 4 - len(fill)) + b"\0zzzz" + b"w" * 40 + b"\nend\n"


LENGTHS = lengths_source()
NUL = straddling_nul()
# Full blocks of "c" lines, then the last line with no newline.
TAIL = b"ccccccc\n" * (BLOCK // 8) + b"tail"
EXACT = b"ccccccc\n" * (BLOCK // 8)                 # ends on a boundary, newline last
EXACT_OPEN = b"ccccccc\n" * (BLOCK // 8 - 1) + b"ccccccce"  # ends on one, no newline

ROWS = []
for label, data in [("lengths", LENGTHS), ("NUL across a boundary", NUL),
                    ("last line past a boundary", TAIL), ("ends on a boundary", EXACT),
                    ("ends on a boundary, no newline", EXACT_OPEN)]:
    expected = written(data) + b" end\n"
    ROWS += [
        {"name": "-r file, " + label, "args": ["-r", "f", "end"], "files": {"f": data},
         "stdout": expected},
        {"name": "-i, " + label, "args": ["-i", "end"], "stdin": data, "stdout": expected},
        {"name": "-r pipe, " + label, "args": ["-r", "/dev/stdin", "end"], "stdin": data,
         "stdout": expected, "hosts": {"linux"}},
    ]

# Hand-checked forms of the model above, so that it cannot drift unnoticed.
assert items(b"a\n\nb") == [b"a", b"", b"b"]
assert items(b"q" * 999 + b"\n") == [b"q" * 999, b""]
assert items(b"s" * 2500) == [b"s" * 999, b"s" * 999, b"s" * 502]
assert items(b"ab\0cd\nef") == [b"ab", b"ef"]
assert NUL.index(b"\0") < BLOCK < NUL.index(b"\nend")

# A source replaced after its first block: the rest of it is never read.
FIRST = LENGTHS[:BLOCK + 3000].rsplit(b"\n", 1)[0] + b"\n"
ROWS.append({"name": "-r replaced after a boundary", "args": ["-r", "f", "end"],
             "files": {"f": FIRST + b"-r\ng\nnever\n", "g": b"g1\ng2\n"},
             "stdout": written(FIRST) + b"g1 g2 end\n"})
# A copy from a line past the first block: the source resumes where it was.
ROWS.append({"name": "-R on a line after a boundary", "args": ["-r", "f", "end"],
             "files": {"f": FIRST + b"-R\ng\nafter\nmore\n", "g": b"<copied>"},
             "stdout": written(FIRST) + b"<copied>after more end\n"})

# Standard input replaced by -r after its first block, then read on by a
# second -i: no line of it is lost or read twice.
ROWS.append({"name": "-i replaced by -r, then -i again", "args": ["-i", "mid", "-i", "end"],
             "files": {"g": b"g1\ng2\n"}, "stdin": FIRST + b"-r\ng\n" + LENGTHS,
             "stdout": written(FIRST) + b"g1 g2 mid" + written(LENGTHS) + b" end\n"})

add_windows_overrides(ROWS)
