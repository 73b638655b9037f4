"""tellit rows for line sources larger than one read block (a line file's).

Line files are read a block at a time and split into lines by tellit itself,
and so are standard input and pipes where the platform lets tellit split them
in the stream's own buffer; elsewhere those go line by line through the
library. Every row here puts lines across block boundaries: lines of many lengths
(empty, 998, 999, 1000 and longer than 999), a NUL in a line that straddles a
boundary, the last line without a newline just past a boundary, and sources
replaced or interrupted by a copy after the first block. The same data read
through -r, -i and a pipe must give the same items.

Without a stream buffer to split in (a C library other than glibc), a line
file that can seek is read by blocks of tellit's own, and standard input and
pipes line by line: the rows at the end take each of those ways to its edges,
a read error included.
"""
import os
import threading
import time

from rows import ITEM_BYTES, LINE_BLOCK, POSIX
from rows import line_items as items
from text_streams import add_windows_overrides

# A line file's read block, a whole number of standard input's blocks.
BLOCK = LINE_BLOCK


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
    lines += [b"p" * (ITEM_BYTES - 1), b"q" * ITEM_BYTES, b"r" * (ITEM_BYTES + 1)]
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


def at_boundary(tail, head=b"", k=1):
    """Lines of "c" that fill block k up to the line head, which ends the
    block, then tail."""
    fill = k * BLOCK - len(head)
    return b"ccccccc\n" * (fill // 8) + b"c" * (fill % 8) + head + tail


# A newline as the last byte of a block, then as the first of the next; a
# line whose first 999 bytes run across a boundary; a 999-byte piece that
# ends exactly on one; the 999-byte limit met just after a boundary.
NL_LAST = at_boundary(b"next\nline\n", b"\nlast\n")
NL_FIRST = at_boundary(b"\nnext\n", b"\n" + b"l" * 500)
LONG_ACROSS = at_boundary(b"m" * 1000 + b"\nafter\n", b"\n" + b"m" * 500)
PIECE_ON = at_boundary(b"n" * 5 + b"\nafter\n", b"\n" + b"n" * ITEM_BYTES)
PIECE_AFTER = at_boundary(b"o" * 2 + b"\nafter\n", b"\n" + b"o" * 997)
assert NL_LAST[BLOCK - 1:BLOCK + 1] == b"\nn" and NL_FIRST[BLOCK - 1:BLOCK + 1] == b"l\n"
assert items(PIECE_ON)[-3:] == [b"n" * ITEM_BYTES, b"n" * 5, b"after"]
assert items(PIECE_AFTER)[-3:] == [b"o" * ITEM_BYTES, b"", b"after"]
assert items(LONG_ACROSS)[-3:] == [b"m" * ITEM_BYTES, b"m" * (1000 - ITEM_BYTES + 500), b"after"] \
    and LONG_ACROSS.index(b"m" * ITEM_BYTES) < BLOCK < LONG_ACROSS.index(b"m" * ITEM_BYTES) + ITEM_BYTES

ROWS = []
for label, data in [("lengths", LENGTHS), ("NUL across a boundary", NUL),
                    ("last line past a boundary", TAIL), ("ends on a boundary", EXACT),
                    ("ends on a boundary, no newline", EXACT_OPEN),
                    ("newline last in a block", NL_LAST), ("newline first in a block", NL_FIRST),
                    ("long line across a boundary", LONG_ACROSS),
                    ("999 bytes ending on a boundary", PIECE_ON),
                    ("999 bytes ending past a boundary", PIECE_AFTER)]:
    expected = written(data) + b" end\n"
    ROWS += [
        {"name": "-r file, " + label, "args": ["-r", "f", "end"], "files": {"f": data},
         "stdout": expected},
        {"name": "-i, " + label, "args": ["-i", "end"], "stdin": data, "stdout": expected},
        {"name": "-r pipe, " + label, "args": ["-r", "/dev/stdin", "end"], "stdin": data,
         "stdout": expected, "hosts": POSIX},
    ]

# Hand-checked forms of the model above, so that it cannot drift unnoticed.
assert items(b"a\n\nb") == [b"a", b"", b"b"]
assert items(b"q" * ITEM_BYTES + b"\n") == [b"q" * ITEM_BYTES, b""]
assert items(b"s" * 2500) == [b"s" * ITEM_BYTES, b"s" * ITEM_BYTES, b"s" * (2500 - 2 * ITEM_BYTES)]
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


# --- the edges of reading by blocks and line by line


def stdin_from(path):
    """preexec: standard input is path, opened in the row's directory."""
    def preexec():
        fd = os.open(path, os.O_RDONLY)
        os.dup2(fd, 0)
        os.close(fd)
    return preexec


def fifo_writer(path, pieces):
    """setup: a FIFO at path, written in pieces with pauses between them, so
    that reads of it come back short in the middle of lines."""
    def setup(d):
        full = os.path.join(d, path)
        os.mkfifo(full)

        def write():
            try:
                with open(full, "wb", buffering=0) as f:
                    for piece in pieces:
                        f.write(piece)
                        time.sleep(0.05)
            except BrokenPipeError:
                pass
        writer = threading.Thread(target=write, daemon=True)
        writer.start()

        def done():
            # A run that never opened the FIFO leaves the writer waiting.
            if writer.is_alive():
                os.close(os.open(full, os.O_RDONLY | os.O_NONBLOCK))
            writer.join(5)
        return done
    return setup


FIFO_PIECES = [b"one\ntw", b"o\nth", b"ree\n-s\n", b"x" * 600, b"x" * 600 + b"\nlast"]
ROWS += [
    # Reading standard input fails (EISDIR): the run ends with status 1,
    # keeping what it wrote, and nothing after it is written.
    {"name": "-i read error, standard input a directory", "args": ["a", "-i", "b"],
     "preexec": stdin_from("."), "stdout": b"a", "status": 1, "hosts": POSIX},
    {"name": "-i read error after lines of a file", "args": ["-r", "f", "b"],
     "files": {"f": b"x\ny\n-i\nnever\n"}, "preexec": stdin_from("."),
     "stdout": b"x y", "status": 1, "hosts": POSIX},
    # A pipe with a name: lines cut by the pauses between writes still
    # arrive whole.
    {"name": "-r FIFO written in pieces", "args": ["-r", "p", "end"],
     "setup": fifo_writer("p", FIFO_PIECES), "stdout": b"one two three " + written(
         b"x" * 1200 + b"\nlast") + b" end\n", "hosts": POSIX},
    {"name": "-i FIFO written in pieces", "args": ["-i", "end"],
     "setup": fifo_writer("p", FIFO_PIECES), "preexec": stdin_from("p"),
     "stdout": b"one two three " + written(b"x" * 1200 + b"\nlast") + b" end\n",
     "hosts": POSIX},
    # /dev/stdin opened anew on a regular file is a line file that can seek:
    # it is read by blocks from its start.
    {"name": "-r /dev/stdin on a file over one block", "args": ["-r", "/dev/stdin", "end"],
     "files": {"f": LONG_ACROSS}, "preexec": stdin_from("f"),
     "stdout": written(LONG_ACROSS) + b" end\n", "hosts": POSIX},
]


# --- runs of whole lines: the lines that go out together, a buffer at a
# time, stop at an option line, a NUL line (where it matters), a line that
# is no whole item (998 bytes before its newline at most) and, under -X, at
# a line that holds anything but digits. Each such line is placed where the
# scan's edges fall: first in a 64-byte block, last in one, across one, and
# on and across the read block. The same data under plain, -h, -X
# and -h -X, from a file, standard input and a pipe.
VEC = 64


def interpret(items, hex_items):
    """What tellit writes for items that are words, -s or the ignored -k;
    under -X each word's digit pairs, an odd last digit dropped."""
    out, space = b"", False
    for item in items:
        if item.startswith(b"-"):
            assert item in (b"-s", b"-k"), item
            space = False
            out += b" " if item == b"-s" else b""
        elif hex_items:
            out += bytes.fromhex(item[:len(item) // 2 * 2].decode())
        else:
            out += b" " if space else b""
            out, space = out + item, True
    return out


def placed(specials, total, word):
    """Lines of word(k) (0 to 70 bytes) up to each special line's offset,
    the special line there (its newline added), and on to total bytes."""
    data, k = b"", 0
    for at, line in sorted(specials):
        assert len(data) <= at, (at, len(data))
        while at - len(data) > 72:
            data += word(k) + b"\n"
            k += 1
        if at > len(data):
            data += filler(word, at - len(data) - 1) + b"\n"
        data += line + b"\n"
    while len(data) < total:
        data += word(k) + b"\n"
        k += 1
    return data


def filler(word, n):
    """A line of n bytes in the alphabet of word."""
    return word(1)[:1] * n


def plain_word(k):
    return bytes([ord("a") + k % 26]) * ((k * 11) % 71)


def hex_word(k):
    return (b"0123456789abcdefABCDEF" * 4)[k % 22:][:(k * 11) % 71]


def edges(nuls, line):
    """The special lines at the scan's edges: option lines (a dash first in
    a 64-byte block after a newline last in the one before, second in one,
    last but one in one, on and after the read block's edge), the lines of nuls
    (a NUL 0, 1 and 2 bytes in, and one more), lines of line(n) bytes
    (998 and 999 before their newline, once ending a block, 1000, 2100)."""
    b = BLOCK
    return [
        (VEC * 10, b"-s"), (VEC * 20 + 1, b"-k"), (VEC * 30 - 2, b"-s"),
        (VEC * 40 - 3, nuls[2]), (VEC * 50, nuls[0]), (VEC * 60 - 1, nuls[1]),
        (VEC * 70 + 5, line(998)), (VEC * 90, line(999)), (VEC * 130 - 998 + 63, line(998)),
        (VEC * 150, line(1000)), (VEC * 170 + 7, line(2100)),
        (b - 2, nuls[1]), (b + VEC * 2, b"-s"), (2 * b - 500, line(998)),
        (2 * b + VEC * 10 - 6, line(999)), (3 * b, b"-s"), (3 * b + 200, nuls[3]),
    ]


PLAIN_RUNS = placed(edges([b"\0cd", b"a\0cd", b"ab\0cd", b"a-b\0-"], lambda n: b"m" * n),
                    4 * BLOCK, plain_word)
HEX_RUNS = placed(edges([b"\0zz", b"4\0zz", b"41\0zz", b"414\0-"],
                        lambda n: (b"0123456789ABCDEF" * 140)[:n]), 4 * BLOCK, hex_word)
# The edges fall where they are meant to.
assert PLAIN_RUNS[VEC * 10:VEC * 10 + 3] == b"-s\n" and PLAIN_RUNS[VEC * 10 - 1] == ord("\n")
assert PLAIN_RUNS[VEC * 60 - 1 + 1] == 0 and HEX_RUNS[BLOCK - 1] == 0
assert PLAIN_RUNS.index(b"m" * 998 + b"\n", VEC * 115) + 998 == VEC * 130 + 63
assert items(PLAIN_RUNS).count(b"m" * 999) == 5 and items(HEX_RUNS).count(b"") > 2

for encoding, head, data, hex_items in [
        ("plain", [], PLAIN_RUNS, False), ("-h", ["-h"], PLAIN_RUNS, False),
        ("-X", ["-X"], HEX_RUNS, True), ("-h -X", ["-h", "-X"], HEX_RUNS, True)]:
    text = interpret(items(data) + [b"-s"], hex_items) + b"\n"
    if head[:1] == ["-h"]:
        text = text.hex().encode()
    args = head
    name = "runs of lines, " + encoding
    ROWS += [
        {"name": name + ", -r file", "args": args + ["-r", "f", "-s"], "files": {"f": data},
         "stdout": text},
        {"name": name + ", -i", "args": args + ["-i", "-s"], "stdin": data, "stdout": text},
        {"name": name + ", -i on a file", "args": args + ["-i", "-s"], "files": {"f": data},
         "preexec": stdin_from("f"), "stdout": text, "hosts": POSIX},
        {"name": name + ", -r pipe", "args": args + ["-r", "/dev/stdin", "-s"], "stdin": data,
         "stdout": text, "hosts": POSIX},
    ]


# A lone dash makes the lines after it literal: for good in normal mode, so
# a run takes dash lines too; for one item under -X, after which a dash line
# is an option again.
ROWS += [
    {"name": "runs of lines after a lone dash", "args": ["-r", "f", "-s"],
     "files": {"f": b"-\na\n-s\nb\n"}, "stdout": b"a -s b -s\n"},
    {"name": "runs of lines after a lone dash, -X", "args": ["-X", "-r", "f"],
     "files": {"f": b"-\n41\n42\n-s\n43\n"}, "stdout": b"AB C\n"},
]

add_windows_overrides(ROWS)
