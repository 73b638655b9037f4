"""Expectations of tellit's tables on a host whose library tells text streams
from binary ones (Windows).

Text streams there translate line ends: each newline byte written becomes
CR LF, and reading drops the CR of a CR LF pair and takes the byte 0x1A as
the end of the data. Standard output is a text stream (the host's default
mode), and so is a -w/-a file without b.

add_windows_overrides(ROWS) gives every row that runs on Windows the
expectation derived from the row itself: what reaches a text stream gets
CR LF for every newline. A row's own "windows" overrides come on top. Rows
whose inputs hold a CR or 0x1A would read differently and are refused: they
run on POSIX hosts only, or carry their own Windows expectation. Tables import
this module from the runner's directory.
"""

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
    for row in rows:
        if "windows" not in row.get("hosts", WINDOWS):
            continue
        own = row.get("overrides", {}).get("windows", {})
        inputs = list(row.get("files", {}).values()) + [row.get("stdin") or b""]
        if not own and any(b"\r" in data or b"\x1a" in data for data in inputs):
            raise ValueError("row %r reads CR or 0x1A: give it POSIX hosts or its own "
                             "Windows expectation" % row["name"])
        row.setdefault("overrides", {})["windows"] = {**text_stream_overrides(row), **own}
    return rows
