"""Black-box cases for tellit, run by tests/blackbox.py.

Every row checks exact bytes, the exit status and that nothing reaches
standard error. Rows marked POSIX rely on /dev/full, /dev/zero, reading a
directory, closed standard streams, long paths or argument bytes above 0x7f
(how those reach a Windows program is the host's business). On Windows,
standard output and files opened without b are text streams: text_streams
derives the expected bytes there from each row.
"""
import time

from rows import COPY_BLOCK, ITEM_BYTES, POSIX, copy_bytes, line_items, nothing_created, r
from text_streams import add_windows_overrides

DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]  # time.struct_time counts from Monday
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def date_text(sec):
    t = time.gmtime(sec)
    return ("%s %s%3d %02d:%02d:%02d %d" % (DAYS[t.tm_wday], MONTHS[t.tm_mon - 1], t.tm_mday,
                                            t.tm_hour, t.tm_min, t.tm_sec, t.tm_year)).encode()


def date_between(make, offset):
    """check: stdout is make(date) for the local date, offset seconds east
    of UTC, of some second of the run."""
    def check(res):
        if res.status != 0:
            return None  # the status check reports it
        seconds = range(int(res.before) - 1, int(res.after) + 2)
        wanted = [make(date_text(s + offset)) for s in seconds]
        if res.stdout not in wanted:
            return "stdout %r is no date between %r and %r" % (res.stdout, wanted[0], wanted[-1])
        return None
    return check


# Without SOURCE_DATE_EPOCH, or with it empty, -d writes the local time: TZ
# names the zone. JST-9 is read alike by the C libraries of every host.
NO_EPOCH = {"SOURCE_DATE_EPOCH": None}


def date_row(name, args, make, env=NO_EPOCH, offset=0):
    return {"name": name, "args": args, "env": env, "check": date_between(make, offset)}


def epoch_row(name, value, args, stdout, status=0, tz="UTC", **kw):
    return r(name, args, stdout, status=status, env={"SOURCE_DATE_EPOCH": value, "TZ": tz}, **kw)


# SOURCE_DATE_EPOCH values that end the run at -d: anything but ASCII digits,
# or more seconds than the time type holds (2**63 and 2**64 overflow it on
# every host).
BAD_EPOCHS = [
    ("sign", "-1"), ("plus sign", "+1"), ("leading space", " 1"), ("trailing space", "1 "),
    ("letter", "1a"), ("hex prefix", "0x10"), ("decimal point", "1.5"),
    ("non-ASCII digit", "\u0661"), ("2**63", "9223372036854775808"),
    ("2**64", "18446744073709551616"), ("twenty nines", "9" * 20),
]

# Hex copies across the copy's read block and the output's buffer, which
# the digits of 32 KiB fill on a pipe and of 64 KiB in a file.
COPY_SIZES = [0, 1, 32768, 65535, 65536, COPY_BLOCK - 1, COPY_BLOCK, COPY_BLOCK + 1,
              3 * COPY_BLOCK + 12345]

LONG_DIRS = ["d%03d" % i + "x" * 196 for i in range(14)]  # 2800 characters of path
LONG_NAME = "/".join(LONG_DIRS) + "/out"

ROWS = [
    # --- the head: -e, -w/-a and the rewriting, -h, -n
    r("no arguments", []),
    r("-n alone writes nothing", ["-n"], b""),
    r("-h alone encodes the final newline", ["-h"], b"0a"),
    r("-h encodes items", ["-h", "AB"], b"41420a"),
    r("-h encodes ff and 00", ["-h", "-x", "ff00"], b"ff000a"),
    r("-h -n writes nothing", ["-h", "-n"], b""),
    r("-h after -n is an item", ["-n", "-h", "text"], b"text"),
    r("-w not first is an ignored item", ["-h", "-w", "out", "text"], b"6f757420746578740a",
      after={"out": None}),
    r("-e last fails", ["-e"], b"", status=1),
    r("-e suffix without output", ["-e", ".h"]),
    r("second -e is an item", ["-e", "a", "-e", "b"], b"b\n"),
    r("-e takes a dash suffix", ["-e", "-x", "-w", "out"], b"", after={"out-x": b"\n", "out": None}),
    r("-e empty suffix", ["-e", "", "-w", "out"], b"", after={"out": b"\n"}),
    r("-w writes the file only", ["-w", "out"], b"", after={"out": b"\n"}),
    r("-w empties an existing file", ["-w", "out", "new"], b"", files={"out": b"old contents\n"},
      after={"out": b"new\n"}),
    r("-n between -w and the name", ["-w", "-n", "out"], b"", after={"out": b""}),
    r("-n after the name", ["-w", "out", "-n"], b"", after={"out": b""}),
    r("-e suffix names the file", ["-e", ".h", "-w", "out"], b"",
      after={"out.h": b"\n", "out": None}),
    r("-a creates", ["-a", "out", "text"], b"", after={"out": b"text\n"}),
    r("-a appends", ["-a", "out", "text"], b"", files={"out": b"text\n"},
      after={"out": b"text\ntext\n"}),
    r("-ab appends", ["-ab", "out", "-x", "41"], b"", files={"out": b"z"}, after={"out": b"zA\n"}),
    r("options before the name stay items", ["-w", "-q", "out", "text"], b"",
      after={"out": b"text\n"}),
    r("several options before the name keep their order", ["-w", "-q", "-s", "out", "a", "b"], b"",
      after={"out": b"-sa b\n"}),
    r("-h before the name", ["-w", "-h", "out", "text"], b"", after={"out": b"746578740a"}),
    r("-h right after the name", ["-w", "out", "-h", "x"], b"", after={"out": b"780a"}),
    r("-h then -n around the name", ["-w", "-h", "out", "-n", "x"], b"", after={"out": b"78"}),
    r("-n before -h: -h is an item", ["-w", "-n", "-h", "out", "x"], b"", after={"out": b"x"}),
    r("-e after -w is an item", ["-w", "out", "-e", ".h"], b"", after={"out": b".h\n"}),
    r("-w- makes the rest literal", ["-w-", "out", "-q", "text"], b"", after={"out": b"-q text\n"}),
    r("-w- -h after the name is literal", ["-w-", "out", "-h", "AB"], b"",
      after={"out": b"-h AB\n"}),
    r("-w- -h before the name", ["-w-", "-h", "out", "AB"], b"", after={"out": b"41420a"}),
    r("-w- -n before the name", ["-w-", "-n", "out", "a"], b"", after={"out": b"a"}),
    r("-w- -n after the name is literal", ["-w-", "out", "-n"], b"", after={"out": b"-n\n"}),
    r("-w- alone", ["-w-", "out"], b"", after={"out": b"\n"}),
    r("-wb- literal binary", ["-wb-", "out", "-x", "41"], b"", after={"out": b"-x 41\n"}),
    r("-wb binary", ["-wb", "out", "-x", "41"], b"", after={"out": b"A\n"}),
    r("-a- appends literally", ["-a-", "out", "-s"], b"", files={"out": b"1\n"},
      after={"out": b"1\n-s\n"}),
    r("-w alone fails", ["-w"], b"", status=1, check=nothing_created()),
    r("-w with only dashes fails", ["-w", "-q"], b"", status=1, check=nothing_created()),
    r("-w with only dashes fails, -w- too", ["-w-", "-q", "-"], b"", status=1,
      check=nothing_created()),
    r("-w option of 5 characters fails", ["-wxyz", "out"], b"", status=1, check=nothing_created()),
    r("-w option of 5 characters fails, -ab-- too", ["-ab--", "out"], b"", status=1,
      check=nothing_created()),
    r("-w mode letters go to the open", ["-wx", "out", "new"], b"", after={"out": b"new\n"}),
    r("-wx on an existing file fails", ["-wx", "out", "new"], b"", files={"out": b"old\n"},
      status=1, after={"out": b"old\n"}, hosts=POSIX),
    r("an empty name without suffix is stdout", ["-w", "", "text", "-f"], b"text\n"),
    r("an empty argument counts as the name", ["-w", "-q", "", "text"], b"text\n"),
    r("an empty name with a suffix", ["-e", ".h", "-w", "", "text"], b"", after={".h": b"text\n"}),
    r("output in a missing directory fails", ["-w", "nodir/out", "text"], b"", status=1,
      check=nothing_created()),
    r("output name of any length", ["-e", "." + "s" * 200, "-w", LONG_NAME, "-f"], b"",
      dirs=["/".join(LONG_DIRS)],
      after={LONG_NAME + "." + "s" * 200: LONG_NAME.encode() + b"\n"}, hosts=POSIX),

    # --- plain items and the single-space rule
    r("words", ["a", "b"], b"a b\n"),
    r("-s writes one space", ["a", "-s", "b"], b"a b\n"),
    r("ignored option cancels the space", ["a", "-n", "b"], b"ab\n"),
    r("every unknown option is ignored",
      ["a", "-e", "b", "-h", "c", "-n", "d", "-w", "e", "-a", "f", "-1", "g", "-Z", "h", "-y", "i",
       "-~", "j", b"-\xff", "k", "-", "l"], b"abcdefghijkl\n", hosts=POSIX),
    r("attached text is ignored", ["a", "-sfoo", "b", "-x41", "42"], b"a bB\n"),
    r("empty item takes its space", ["a", "", "b"], b"a  b\n"),
    r("-s twice", ["-s", "-s"], b"  \n"),
    r("operands neither write nor cancel the space", ["a", "-x", "41", "b"], b"aAb\n"),
    r("high bytes pass unchanged", [b"\xc3\xa9", b"\xff"], b"\xc3\xa9 \xff\n", hosts=POSIX),

    # --- operands
    r("-q operand", ["a", "-q", "b", "c"], b"abc\n"),
    r("-Q operand adds a space", ["a", "-Q", "b", "c"], b"ab c\n"),
    r("-q attached", ["-qhello", "world"], b"helloworld\n"),
    r("-Q attached", ["-Qhello", "world"], b"hello world\n"),
    r("-l attached", ["-lhello", "world"], b"hello world\n"),
    r("-l operand", ["-l", "-s", "x"], b"-s x\n"),
    r("-q takes an option as text", ["-q", "-s"], b"-s\n"),
    r("-q alone", ["-q"]),
    r("-u raises ASCII only", ["-u", b"abc-d_1\xe9z\xc3\xa9"], b"ABC-D_1\xe9Z\xc3\xa9\n",
      hosts=POSIX),
    r("a kind pending at the end is dropped", ["a", "-u"], b"a\n"),

    # --- hexadecimal operands
    r("-x takes one item", ["-x", "41", "4"], b"A4\n"),
    r("-x drops an odd digit", ["-x", "414"], b"A\n"),
    r("-x leading zeros count", ["-x", "0041"], b"\x00A\n"),
    r("-x mixed case", ["-x", "AbCd09"], b"\xab\xcd\x09\n"),
    r("-x empty", ["-x", "", "a"], b"a\n"),
    r("-x bad digit keeps earlier bytes", ["-x", "41zz"], b"A", status=1),
    r("-x bad digit after an odd one", ["-x", "414g"], b"A", status=1),
    r("-x takes a dash as its operand", ["-x", "-"], b"", status=1),
    r("-x space is no digit", ["-x", "4 1"], b"", status=1),
    r("-x high byte is no digit", ["a", "-x", b"4\xb1"], b"a", status=1, hosts=POSIX),

    # --- hex-items mode
    r("-X decodes plain items", ["-X", "41", "42"], b"AB\n"),
    r("-X drops an odd digit", ["-X", "41", "4"], b"A\n"),
    r("-X operands stay operands", ["-X", "41", "-q", "42"], b"A42\n"),
    r("-X lone dash makes one item plain", ["-X", "-", "41", "-s"], b"A \n"),
    r("-X lone dash then a dash item", ["-X", "-", "-s"], b"", status=1),
    r("-X cancels the pending space", ["a", "-X", "62"], b"ab\n"),
    r("-X twice", ["-X", "-X", "41"], b"A\n"),
    r("-X bad item", ["-X", "41", "4g"], b"A", status=1),
    r("literal mode: no options", ["-", "-X", "41"], b"-X 41\n"),
    r("literal mode lasts", ["-", "-x", "41", "-s", "-"], b"-x 41 -s -\n"),
    r("double dash is ignored", ["--", "a"], b"a\n"),

    # --- the raising prefix
    r("-+q acts as -Q", ["-+q", "word"], b"word \n"),
    r("-+q attached", ["-+qtext"], b"text \n"),
    r("-++Q attached", ["-++Qtext", "x"], b"text x\n"),
    r("-+x acts as -X", ["-+x", "41"], b"A\n"),
    r("-+r acts as -R", ["-+r", "f"], b"raw\n", files={"f": b"raw"}),
    r("-+l, -+s, -+i, -+u are ignored", ["-+l", "w", "-+s", "x", "-+i", "y", "-+u", "z"],
      b"wxyz\n", stdin=b"not read\n"),
    r("-++ is literal", ["-++", "a", "-s"], b"a -s\n"),
    r("-+ is literal", ["-+", "-s"], b"-s\n"),
    r("-+ before a high byte is ignored", [b"-+\xe9", "a"], b"a\n", hosts=POSIX),

    # --- the file-name parameter and its tail
    r("-f and -b", ["-e", ".h", "-w", "dir/arch", "-f", "-s", "-b"], b"", dirs=["dir"],
      after={"dir/arch.h": b"dir/arch arch\n"}),
    r("-F and -B", ["-e", ".h", "-a", "dir/arch", "-F", "-B", "-+f", "-+b"], b"", dirs=["dir"],
      after={"dir/arch.h": b"dir/archarchdir/archarch\n"}),
    r("-b after a dot", ["-w", "gen/conf.h", "-b"], b"", dirs=["gen"],
      after={"gen/conf.h": b"h\n"}),
    r("-b after a slash is empty", ["-e", "x", "-w", "gen/", "-b"], b"", dirs=["gen"],
      after={"gen/x": b"\n"}),
    r("-b stops at a high byte", ["-w", b"caf\xe9_1", "-b"], b"",
      after={b"caf\xe9_1".decode("utf-8", "surrogateescape"): b"_1\n"}, hosts=POSIX),
    r("-b whole identifier", ["-w", "Out_9", "-b"], b"", after={"Out_9": b"Out_9\n"}),
    r("-b -B -f -F without output write nothing", ["a", "-b", "b", "-B", "c", "-f", "d", "-F", "e"],
      b"abcde\n"),
    r("-f with an empty name", ["-w", "", "-f", "x"], b"x\n"),

    # --- the date
    date_row("-d", ["-d"], lambda d: d + b"\n"),
    date_row("-D between words", ["a", "-D", "b"], lambda d: b"a" + d + b"b\n"),
    date_row("-+d hex", ["-h", "-n", "-+d"], lambda d: d.hex().encode()),
    date_row("-d local time, SOURCE_DATE_EPOCH unset", ["-d"], lambda d: d + b"\n",
             env={"SOURCE_DATE_EPOCH": None, "TZ": "JST-9"}, offset=9 * 3600),
    date_row("-d local time, SOURCE_DATE_EPOCH empty", ["-d"], lambda d: d + b"\n",
             env={"SOURCE_DATE_EPOCH": "", "TZ": "JST-9"}, offset=9 * 3600),

    # --- the date from SOURCE_DATE_EPOCH: UTC, whatever TZ says
    epoch_row("SOURCE_DATE_EPOCH 0, TZ=Asia/Tokyo", "0", ["-d"], b"Thu Jan  1 00:00:00 1970\n",
              tz="Asia/Tokyo"),
    epoch_row("SOURCE_DATE_EPOCH 0, TZ=JST-9", "0", ["-d"], b"Thu Jan  1 00:00:00 1970\n",
              tz="JST-9"),
    epoch_row("SOURCE_DATE_EPOCH 1700000000", "1700000000", ["a", "-D", "b"],
              b"aTue Nov 14 22:13:20 2023b\n"),
    epoch_row("SOURCE_DATE_EPOCH leading zeros", "0001700000000", ["-d"],
              b"Tue Nov 14 22:13:20 2023\n"),
    epoch_row("SOURCE_DATE_EPOCH twice, hex", "1700000000", ["-h", "-n", "-d", "-+d"],
              b"Tue Nov 14 22:13:20 2023".hex().encode() * 2),
    epoch_row("SOURCE_DATE_EPOCH 2**31-1", "2147483647", ["-d"], b"Tue Jan 19 03:14:07 2038\n"),
] + [
    epoch_row("SOURCE_DATE_EPOCH malformed: " + what, value, ["kept", "-d", "lost"], b"kept",
              status=1)
    for what, value in BAD_EPOCHS
] + [
    epoch_row("SOURCE_DATE_EPOCH malformed, unused without -d", "x", ["a", "b"], b"a b\n"),

    # --- -h with items
    r("-h space and bytes", ["-h", "-s", "-x", "0a"], b"200a0a"),
    r("-h upper-case bytes", ["-h", "-u", b"a\xff"], b"41ff0a", hosts=POSIX),

    # --- line sources
    r("-r lines then arguments", ["-r", "list", "d"], b"a b c d\n", files={"list": b"a\nb\nc\n"}),
    r("-r last line without newline", ["-r", "f"], b"a bc\n", files={"f": b"a\nbc"}),
    r("-r empty file", ["a", "-r", "f", "b"], b"ab\n", files={"f": b""}),
    r("-r line -s", ["-r", "f"], b"x y\n", files={"f": b"x\n-s\ny\n"}),
    r("-r line - makes everything literal", ["-r", "f", "-q", "z"], b"-s -q z\n",
      files={"f": b"-\n-s\n"}),
    r("-r empty line", ["-r", "f"], b"a  b\n", files={"f": b"a\n\nb\n"}),
    r("-r 2500-character line", ["-r", "f"], b" ".join(line_items(b"y" * 2500)) + b"\n",
      files={"f": b"y" * 2500 + b"\n"}),
    r("-r 999 characters and a newline", ["-r", "f"],
      b"z" * ITEM_BYTES + b" \n", files={"f": b"z" * ITEM_BYTES + b"\n"}),
    r("-r 998 characters and a newline", ["-r", "f"],
      b"v" * (ITEM_BYTES - 1) + b" u\n", files={"f": b"v" * (ITEM_BYTES - 1) + b"\nu\n"}),
    # Text reading on Windows drops the carriage return.
    r("-r carriage return stays", ["-r", "f"], b"a\r b\n", files={"f": b"a\r\nb\n"},
      overrides={"windows": {"stdout": b"a b\r\n"}}),
    r("-r carriage return in hex-items", ["-X", "-r", "f"], b"A", files={"f": b"41\r\n42\n"},
      status=1, overrides={"windows": {"stdout": b"AB\r\n", "status": 0}}),
    r("-r byte 1a", ["-r", "f"], b"a\x1ab c\n", files={"f": b"a\x1ab\nc\n"},
      overrides={"windows": {"stdout": b"a\r\n"}}),
    r("-r NUL ends the item", ["-r", "f"], b"ab ef\n", files={"f": b"ab\x00cd\nef\n"}),
    r("-r NUL first gives an empty item", ["-r", "f"], b" y\n", files={"f": b"\x00x\ny\n"}),
    r("-r hex-items line by line", ["-X", "-r", "f"], b"AB\n", files={"f": b"4142\n4\n"}),
    # Whole lines go out as a run where they can: an option line among them
    # still acts as an option, under every writer pair.
    r("-r option line among hex-items lines", ["-X", "-r", "f"], b"A B\n",
      files={"f": b"41\n-s\n42\n"}),
    r("-i option line among hex-items lines", ["-X", "-i"], b"A B\n", stdin=b"41\n-s\n42\n"),
    r("-h -r option line among hex-items lines", ["-h", "-X", "-r", "f"], b"4120420a",
      files={"f": b"41\n-s\n42\n"}),
    r("-h -r option line among lines", ["-h", "-r", "f"], b"7820790a",
      files={"f": b"x\n-s\ny\n"}),
    r("-r last line pending takes the next argument", ["-r", "f", "-s"], b"-s\n",
      files={"f": b"-q\n"}),
    r("-r dash names a file", ["-r", "-"], b"dash\n", files={"-": b"dash\n"}, stdin=b"stdin\n"),
    r("-r last item", ["a", "-r"], b"a\n"),
    r("-r replaced by -r", ["-r", "f1", "z"], b"x y z\n",
      files={"f1": b"-r\nf2\nnever\n", "f2": b"x\ny\n"}),
    r("-r replaced by -i", ["-r", "f1", "z"], b"s z\n", files={"f1": b"-i\nnever\n"},
      stdin=b"s\n"),
    # A file that reads itself again ends after 1000 replacements, as the
    # descriptors of abandoned sources once ran out; a long chain still works.
    r("-r naming itself ends", ["-r", "f", "z"], b"x" * 1001, files={"f": b"x\n-r\nf\n"},
      status=1),
    r("-r chain of 1000 replacements", ["-r", "c0", "z"], b"end z\n",
      files=dict([("c%d" % i, b"-r\nc%d\n" % (i + 1)) for i in range(1000)] +
                 [("c1000", b"end\n")])),
    r("-r missing fails", ["a", "-r", "missing", "b"], b"a", status=1),
    r("-r missing from a line fails", ["a", "-r", "f"], b"a", files={"f": b"-r\nmissing\nb\n"},
      status=1),
    r("-r directory is a read error", ["a", "-r", ".", "b"], b"a", status=1, hosts=POSIX),
    r("-i reads standard input", ["a", "-i", "b"], b"ax y b\n", stdin=b"x\ny\n"),
    r("-i empty standard input", ["-i", "a"], b"a\n"),
    r("-i again after the end", ["-i", "a", "-i", "b"], b"x ab\n", stdin=b"x\n"),
    r("-i closed standard input is a read error", ["a", "-i", "b"], b"a", stdin=None,
      status=1, hosts=POSIX),
    r("-i lines are items", ["-i"], b"A -s\n", stdin=b"-u\na\n-s\n-\n-s\n"),

    # --- raw copy
    r("-R copies raw bytes", ["a", "-R", "f", "b"], b"a1 2\n\x00\xffb\n",
      files={"f": b"1 2\n\x00\xff"}),
    r("-R hex", ["-h", "-R", "f"], b"00ff0a", files={"f": b"\x00\xff"}),
    r("-R byte 1a", ["-R", "f", "end"], b"a\r\n\x1abend\n", files={"f": b"a\r\n\x1ab"},
      overrides={"windows": {"stdout": b"a\r\nend\r\n"}}),
    r("-R empty file", ["a", "-R", "f", "b"], b"ab\n", files={"f": b""}),
    *[r("-h -R of %d bytes" % n, ["-h", "-R", "f"], copy_bytes(n).hex().encode() + b"0a",
        files={"f": copy_bytes(n)}) for n in COPY_SIZES],
    *[r("-h -R of %d bytes into a file between items" % n,
        ["-w", "out", "-h", "-n", "a", "-R", "f", "b"], b"", files={"f": copy_bytes(n)},
        after={"out": (b"a" + copy_bytes(n) + b"b").hex().encode()}) for n in COPY_SIZES],
    # Copies into a file between writes through the stream, past its buffer.
    r("-R twice into a new file", ["-w", "out", "a", "-R", "f", "b", "-R", "f", "c"], b"",
      files={"f": b"y" * 10000}, after={"out": b"a" + b"y" * 10000 + b"b" + b"y" * 10000 + b"c\n"}),
    r("-R into an appended file", ["-a", "out", "a", "-R", "f", "b"], b"",
      files={"f": b"y" * 10000, "out": b"old\n"}, after={"out": b"old\na" + b"y" * 10000 + b"b\n"}),
    r("-R missing fails", ["a", "-R", "missing", "b"], b"a", status=1),
    r("-R last item", ["-R"]),
    r("-R on a line: the line source resumes", ["-r", "f1", "end"], b"BYTES\nafter end\n",
      files={"f1": b"-R\nf2\nafter\n", "f2": b"BYTES\n"}),
    r("-R on a stdin line: standard input resumes", ["-i", "end"], b"BYTESafter end\n",
      files={"f2": b"BYTES"}, stdin=b"-R\nf2\nafter\n"),
    r("-R directory is a read error", ["a", "-R", ".", "b"], b"a", status=1, hosts=POSIX),
    # Write errors: tests/hostile/fault_table.py.
]


add_windows_overrides(ROWS)
