"""tellit where the library tells text streams from binary ones (Windows).

Text streams there translate line ends: each newline byte written becomes
CR LF, and reading drops the CR of a CR LF pair and takes the byte 0x1A as
the end of the data. Standard output is a text stream (the host's default
mode), and so is a -w/-a file without b; line and copy sources are opened
with "r", so they are read as text.

text_stream_overrides(row) derives the Windows expectation of a row of
tellit_table.py from the row itself: what reaches a text stream gets CR LF
for every newline. Rows whose inputs hold a CR or 0x1A would read differently
and are not derived; they must run on POSIX hosts only. ROWS below holds what
only this host shows.
"""
import os

WINDOWS = {"windows"}


def crlf(data):
    return data.replace(b"\n", b"\r\n")


def _text(a):
    return a.decode("utf-8", "surrogateescape") if isinstance(a, bytes) else a


def text_output_file(args):
    """The output file a run writes as a text stream, and whether it appends;
    (None, False) for standard output or a binary file. Follows the head:
    an optional -e pair, then -w/-a with at most two mode characters."""
    args = [_text(a) for a in args]
    suffix = ""
    if len(args) >= 2 and args[0] == "-e":
        suffix, args = args[1], args[2:]
    if not args or args[0][:2] not in ("-w", "-a") or len(args[0]) > 4:
        return None, False
    name = next((a for a in args[1:] if not a.startswith("-")), None)
    if name is None or "b" in args[0][2:] or name + suffix == "":
        return None, False
    return name + suffix, args[0][1] == "a"


def untranslated(check):
    """A check written for LF output, given the output with CR LF turned back
    into LF; a bare LF in it is itself a failure."""
    def windows_check(res):
        if res.stdout.replace(b"\r\n", b"").count(b"\n"):
            return "stdout %r has a newline without CR" % res.stdout
        res.stdout = res.stdout.replace(b"\r\n", b"\n")
        return check(res)
    return windows_check


def text_stream_overrides(row):
    inputs = list(row.get("files", {}).values()) + [row.get("stdin") or b""]
    if any(b"\r" in data or b"\x1a" in data for data in inputs):
        raise ValueError("row %r reads CR or 0x1A: give it POSIX hosts or its own "
                         "Windows row" % row["name"])
    over = {}
    if "stdout" in row:
        over["stdout"] = crlf(row["stdout"])
    if "check" in row:
        over["check"] = untranslated(row["check"])
    name, appends = text_output_file(row.get("args", []))
    after = row.get("after", {})
    if name is not None and after.get(name) is not None:
        old = row.get("files", {}).get(name, b"") if appends else b""
        if not after[name].startswith(old):
            raise ValueError("row %r: appended file does not keep its old bytes" % row["name"])
        over["after"] = dict(after, **{name: old + crlf(after[name][len(old):])})
    return over


def add_windows_overrides(rows):
    """Gives each row that runs on Windows its derived expectation there."""
    for row in rows:
        if "windows" in row.get("hosts", WINDOWS):
            row.setdefault("overrides", {})["windows"] = text_stream_overrides(row)
    return rows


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
    w("-r 999 characters and CR LF", ["-r", "f"], b"z" * 999 + b" \r\n",
      files={"f": b"z" * 999 + b"\r\n"}),
    w("-i standard input is text", ["-i", "z"], b"x y z\r\n", stdin=b"x\r\ny\x1aq\r\n"),

    # --- copy sources are read as text
    w("-R drops the CR of CR LF and ends at 0x1A", ["-h", "-R", "f"], b"310a320d330a",
      files={"f": b"1\r\n2\r3\x1a4\r\n"}),
    w("-R to text stdout", ["a", "-R", "f", "b"], b"a1\r\n2b\r\n", files={"f": b"1\r\n2"}),
    w("-R into a binary file", ["-wb", "out", "-R", "f"], b"", files={"f": b"a\r\nb\x1a\r\n"},
      after={"out": b"a\nb\n"}),
    w("-R into a text file", ["-w", "out", "-R", "f"], b"", files={"f": b"a\r\nb"},
      after={"out": b"a\r\nb\r\n"}),
]
