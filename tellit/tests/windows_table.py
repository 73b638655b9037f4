"""tellit rows for Windows alone, where the library tells text streams from
binary ones: standard output and -w/-a files without b are text streams and
write CR LF for every newline; line and copy sources, opened with "r", are
read as text: the CR of a CR LF pair is dropped and 0x1A ends the data.
(The rows of tellit_table.py run there too, with the expectations that
table derives for text streams.)

Arguments beyond ASCII pass through the host's code-page conversion there,
so the rows about high bytes take them from a line source instead.
"""
from rows import ITEM_BYTES

WINDOWS = {"windows"}


def w(name, args, stdout=b"\r\n", **kw):
    row = {"name": name, "args": args, "stdout": stdout, "hosts": WINDOWS}
    row.update(kw)
    return row


ROWS = [
    # --- output: text streams write CR LF, binary ones LF
    w("text stdout: every newline byte gets a CR", ["a", "-x", "0a0d0a", "b"],
      b"a\r\n\r\r\nb\r\n"),
    w("text stdout: hex output has no newline to translate", ["-h", "-x", "0a"], b"0a0a"),
    w("-w file is text", ["-w", "out", "a", "-x", "0a", "b"], b"", after={"out": b"a\r\nb\r\n"}),
    w("-wb file is binary", ["-wb", "out", "a", "-x", "0a", "b"], b"", after={"out": b"a\nb\n"}),
    w("-a appends text, old bytes stay", ["-a", "out", "t"], b"", files={"out": b"x\n"},
      after={"out": b"x\nt\r\n"}),
    w("-ab appends binary", ["-ab", "out", "t"], b"", files={"out": b"x\r\n"},
      after={"out": b"x\r\nt\n"}),
    w("-w- is text", ["-w-", "out", "-q"], b"", after={"out": b"-q\r\n"}),
    w("-wb- is binary", ["-wb-", "out", "-q"], b"", after={"out": b"-q\n"}),
    w("0x1A is written unchanged", ["-wb", "out", "-x", "1a"], b"", after={"out": b"\x1a\n"}),

    # --- line sources are read as text
    w("-r CR LF lines lose the CR", ["-r", "f", "c"], b"a b c\r\n", files={"f": b"a\r\nb\r\n"}),
    w("-r a CR not before LF stays", ["-r", "f"], b"a\rb\r\n", files={"f": b"a\rb\r\n"}),
    w("-r CR CR LF keeps one CR", ["-r", "f"], b"a\r b\r\n", files={"f": b"a\r\r\nb\n"}),
    w("-r 0x1A ends the source", ["-r", "f", "end"], b"a b end\r\n",
      files={"f": b"a\nb\x1ac\nd\n"}),
    w("-r 0x1A first: no lines", ["x", "-r", "f", "y"], b"xy\r\n", files={"f": b"\x1aa\n"}),
    w("-X -r CR LF lines decode", ["-X", "-r", "f"], b"AB\r\n", files={"f": b"41\r\n42\r\n"}),
    w("-r 999 characters and CR LF", ["-r", "f"], b"z" * ITEM_BYTES + b" \r\n",
      files={"f": b"z" * ITEM_BYTES + b"\r\n"}),
    w("-i standard input is text", ["-i", "z"], b"x y z\r\n", stdin=b"x\r\ny\x1aq\r\n"),

    # --- copy sources are read as text
    w("-R drops the CR of CR LF and ends at 0x1A", ["-h", "-R", "f"], b"310a320d330a",
      files={"f": b"1\r\n2\r3\x1a4\r\n"}),
    w("-R to text stdout", ["a", "-R", "f", "b"], b"a1\r\n2b\r\n", files={"f": b"1\r\n2"}),
    w("-R into a binary file", ["-wb", "out", "-R", "f"], b"", files={"f": b"a\r\nb\x1a\r\n"},
      after={"out": b"a\nb\n"}),
    w("-R into a text file", ["-w", "out", "-R", "f"], b"", files={"f": b"a\r\nb"},
      after={"out": b"a\r\nb\r\n"}),

    # --- bytes beyond ASCII, from a file
    w("high bytes from a line pass unchanged", ["-r", "f"], b"\xc3\xa9 \xff\r\n",
      files={"f": b"\xc3\xa9\n\xff\n"}),
    w("-u raises ASCII only, from a line", ["-r", "f"], b"ABC\xe9Z\r\n",
      files={"f": b"-u\nabc\xe9z\n"}),
    w("-h upper-case high byte, from a line", ["-h", "-r", "f"], b"41ff0a",
      files={"f": b"-u\na\xff\n"}),
    w("-x high byte is no digit, from a line", ["a", "-r", "f"], b"a", status=1,
      files={"f": b"-x\n4\xb1\n"}),
    w("-+ before a high byte is ignored, from a line", ["-r", "f"], b"a\r\n",
      files={"f": b"-+\xe9\na\n"}),
]
