"""Hostile inputs for tellit, run by tests/blackbox.py.

Big inputs are made here, at load time or by setup callables, never committed.
Each row names the status and the exact bytes that must remain: on standard
output, in the output file, and in the sources, which must stay untouched.
A single argument cannot exceed MAX_ARG_STRLEN (32 pages) on Linux, so the
1 MiB argument is exercised in-process by hostile_test.cpp; here the longest
argument the kernel passes stands in for it. Rows marked POSIX need closed
descriptors, /dev files, directories read as files or a command line longer
than Windows allows; on Windows the expected output of the others gets CR LF
line ends.
"""
import os

from rows import LONGEST_ARG, MANY_ARGS, POSIX, nothing_created, r
from text_streams import add_windows_overrides

MIB = 1 << 20
HUNDRED_K = [b"w%d" % i for i in range(100000)]
TEN_MIB_LINE = b"y" * (10 * MIB)


def ten_mib_items():
    """A line of 10 MiB with no newline, as 999-character items."""
    pieces = [TEN_MIB_LINE[i:i + 999] for i in range(0, len(TEN_MIB_LINE), 999)]
    return b" ".join(pieces)


def write(name, data):
    def setup(d):
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
    return setup


ROWS = [
    # --- huge arguments
    r("longest argument as a plain item", ["x" * LONGEST_ARG], b"x" * LONGEST_ARG + b"\n",
      hosts=POSIX),
    r("longest argument upper-cased", ["-u", "q" * LONGEST_ARG], b"Q" * LONGEST_ARG + b"\n",
      hosts=POSIX),
    r("longest argument of hex digits", ["-h", "-x", "5a" * (LONGEST_ARG // 2)],
      b"5a" * (LONGEST_ARG // 2) + b"0a", hosts=POSIX),
    r("longest argument as the output name fails", ["-w", "n" * LONGEST_ARG, "text"], b"",
      status=1, check=nothing_created(), hosts=POSIX),
    r("a name past NAME_MAX fails", ["-w", "n" * 256, "text"], b"", status=1,
      check=nothing_created()),
    r("a suffix past NAME_MAX fails", ["-e", "s" * 200, "-w", "n" * 56, "text"], b"", status=1,
      check=nothing_created()),

    # --- many items
    r("as many arguments as the system allows", ["a"] * MANY_ARGS,
      b" ".join([b"a"] * MANY_ARGS) + b"\n", hosts=POSIX),
    r("100000 lines of a file", ["-r", "f", "end"], b" ".join(HUNDRED_K) + b" end\n",
      setup=write("f", b"\n".join(HUNDRED_K) + b"\n")),
    r("100000 lines of standard input", ["-i"], b" ".join(HUNDRED_K) + b"\n",
      stdin=b"\n".join(HUNDRED_K)),
    r("100000 hex lines", ["-X", "-r", "f"], b"\x00\xff" * 50000 + b"\n",
      setup=write("f", b"00\nff\n" * 50000)),
    r("100000 option lines", ["-r", "f"], b" " * 50000 + b"A" * 25000 + b"\n",
      setup=write("f", b"-s\n" * 50000 + b"-u\na\n" * 25000)),

    # --- a 10 MiB line with no newline
    r("10 MiB line of a file", ["-r", "f"], ten_mib_items() + b"\n",
      setup=write("f", TEN_MIB_LINE)),
    r("10 MiB line of standard input", ["a", "-i"], b"a" + ten_mib_items() + b"\n",
      stdin=TEN_MIB_LINE),
    r("10 MiB copy", ["-R", "f", "-R", "f"], TEN_MIB_LINE * 2 + b"\n",
      setup=write("f", TEN_MIB_LINE)),
    r("10 MiB copy, hex", ["-h", "-R", "f"], b"79" * len(TEN_MIB_LINE) + b"0a",
      setup=write("f", TEN_MIB_LINE)),

    # --- NUL bytes in sources
    r("NUL ends a line item, the read goes on at 999", ["-r", "f"],
      b"a " + b"b" * 503 + b" c\n", files={"f": b"a\x00" + b"b" * 1500 + b"\nc\n"}),
    r("NUL lines of standard input", ["-i"], b"  x\n", stdin=b"\x00\n\x00\x00\nx\x00y"),
    r("NUL bytes copied unchanged", ["-R", "f"], b"\x00\x01\x00\xff\x00\n",
      files={"f": b"\x00\x01\x00\xff\x00"}),
    r("NUL bytes copied, hex", ["-h", "-R", "f"], b"000100ff000a",
      files={"f": b"\x00\x01\x00\xff\x00"}),
    r("NUL-only copy source of 1 MiB", ["-R", "f"], b"\x00" * MIB + b"\n",
      setup=write("f", b"\x00" * MIB)),

    # --- directories and paths through a regular file
    r("-r through a regular file fails", ["a", "-r", "file/x", "b"], b"a", status=1,
      files={"file": b"keep\n"}, after={"file": b"keep\n"}),
    r("-R through a regular file fails", ["a", "-R", "file/x", "b"], b"a", status=1,
      files={"file": b"keep\n"}, after={"file": b"keep\n"}),
    r("-R of a directory from a line fails", ["a", "-r", "f", "b"], b"ac", status=1,
      files={"f": b"c\n-R\nd\nnever\n"}, dirs=["d"], hosts=POSIX),
    r("-w through a regular file fails", ["-w", "file/x", "text"], b"", status=1,
      files={"file": b"keep\n"}, after={"file": b"keep\n", "file/x": None}),
    r("-a of a directory fails", ["-a", "d", "text"], b"", status=1, dirs=["d"],
      check=nothing_created("d")),
    r("-w of a directory fails", ["-w", "d", "text"], b"", status=1, dirs=["d"],
      check=nothing_created("d")),
    r("-w in a missing directory via the suffix", ["-e", "/x", "-w", "nodir", "text"], b"",
      status=1, check=nothing_created()),

    # --- a line source naming itself ends after 1000 replaced sources; a
    # replaced standard input counts too, so the same bytes there give the same
    r("stdin naming a file that names itself ends", ["-i", "z"], b"x" * 1001, status=1,
      stdin=b"x\n-r\nf\n", files={"f": b"x\n-r\nf\n"}),

    # --- the output file as its own source: -r reads what has reached the file
    # (small: read whole before the first flush); -R copies what the file
    # holds with the run's text so far, so each copy doubles it
    r("-w output read by -r is empty", ["-w", "f", "-r", "f"], b"", files={"f": b"a\nb\n"},
      after={"f": b"\n"}),
    r("-a output read by -r", ["-a", "f", "-r", "f"], b"", files={"f": b"a\nb\n"},
      after={"f": b"a\nb\na b\n"}),
    r("-a output copied by -R", ["-ab", "f", "-R", "f", "-R", "f"], b"", files={"f": b"xy"},
      after={"f": b"xyxyxyxy\n"}),

    # --- standard input closed (standard output closed or full: fault_table.py)
    r("closed stdin unused", ["a", "b"], b"a b\n", stdin=None, hosts=POSIX),
    r("closed stdin, a source takes descriptor 0", ["-r", "f", "-R", "g", "c"], b"a bGc\n",
      stdin=None, files={"f": b"a\nb\n", "g": b"G"}, hosts=POSIX),
]
add_windows_overrides(ROWS)
