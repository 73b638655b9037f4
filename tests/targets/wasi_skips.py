"""The black-box rows that cannot hold on the wasm32-wasi target (node's WASI
through tests/targets/wasi_run.mjs), by table, each with its reason. The
runner reports them skipped (tests/blackbox.py --host wasi)."""

ARGS_AS_TEXT = ("node hands the arguments over as UTF-8 text: a byte that is no UTF-8 "
                "arrives as U+FFFD")
NO_ZONES = "wasi-libc has no time zones: the local time is UTC whatever TZ says"
CLOSED_STREAM = ("node opens /dev/null on a closed standard stream before the program "
                 "starts")
OUTSIDE = ("only the working directory and /dev are preopened, and /dev/stdin, "
           "/dev/stdout, /dev/fd and /proc lead out of them")
NODE_CALLS = ("the program's reads and writes are node's calls, which strace's faults "
              "meet elsewhere")
FAKE_CLOCK = ("WASI's clock counts unsigned nanoseconds: libfaketime's -1 reaches the "
              "program as a time in 2554")
IN_PLACE = ("WASI hostgauge writes every header in place (output_in_place.cpp): no file "
            "beside it, no move over it, no owners, modes or attributes")

SKIPS = {
    "tellit_table.py": {
        "high bytes pass unchanged": ARGS_AS_TEXT,
        "-u raises ASCII only": ARGS_AS_TEXT,
        "-b stops at a high byte": ARGS_AS_TEXT,
        "-h upper-case bytes": ARGS_AS_TEXT,
        "-d local time, SOURCE_DATE_EPOCH unset": NO_ZONES,
        "-d local time, SOURCE_DATE_EPOCH empty": NO_ZONES,
        "-i closed standard input is a read error": CLOSED_STREAM,
    },
    "tellit_lines_table.py": {
        "-r /dev/stdin on a file over one block": OUTSIDE,
        "-r pipe, lengths": OUTSIDE,
        "-r pipe, NUL across a boundary": OUTSIDE,
        "-r pipe, last line past a boundary": OUTSIDE,
        "-r pipe, ends on a boundary": OUTSIDE,
        "-r pipe, ends on a boundary, no newline": OUTSIDE,
        "-r pipe, newline last in a block": OUTSIDE,
        "-r pipe, newline first in a block": OUTSIDE,
        "-r pipe, long line across a boundary": OUTSIDE,
        "-r pipe, 999 bytes ending on a boundary": OUTSIDE,
        "-r pipe, 999 bytes ending past a boundary": OUTSIDE,
        **{"runs of lines, %s, -r pipe" % encoding: OUTSIDE
           for encoding in ("plain", "-h", "-X", "-h -X")},
    },
    "fault_table.py": {
        "closed stdout fails": CLOSED_STREAM,
        "closed stdout, final newline only fails": CLOSED_STREAM,
        "closed stdout, a source takes descriptor 1": CLOSED_STREAM,
        "closed stdout, endless copy stops": CLOSED_STREAM,
        "copy_file_range error=EIO:when=2 into a file": NODE_CALLS,
        "sendfile error=EPERM:when=2 into a pipe": NODE_CALLS,
        "EIO in a line across the refill": NODE_CALLS,
        "appended output stays unflushed before a copy": NODE_CALLS,
        "-w /dev/stdout on a socket": OUTSIDE,
        "-w /dev/fd/1 on a socket": OUTSIDE,
        "-a /dev/stdout on a socket": OUTSIDE,
        "-a /dev/fd/1 on a socket": OUTSIDE,
        "-wb /proc/self/fd/1 on a socket takes a copy": OUTSIDE,
        "a link to /dev/stdout on a socket": OUTSIDE,
        "/dev/stdout onto a socket: written through the descriptor": OUTSIDE,
        "/dev/fd/1 onto a socket: written through the descriptor": OUTSIDE,
        "the clock at -1": FAKE_CLOCK,
        "broken pipe: hostgauge's write error": OUTSIDE,
        "absolute symlink": OUTSIDE,
        "/dev/stdout into a file written in place": OUTSIDE,
        "/dev/fd/1 written in place": OUTSIDE,
        "/proc/self/fd/1 written in place": OUTSIDE,
        "a link to /dev/stdout written in place": OUTSIDE,
        "another process's /proc/PID/fd/N written in place": OUTSIDE,
        "size limit: the old header stays": IN_PLACE,
        "size limit: no header, nothing left": IN_PLACE,
        "full file system: the old header stays": IN_PLACE,
        "full file system: no header, nothing left": IN_PLACE,
        "no inode left: the old header stays": IN_PLACE,
        "parallel writers: every look is a whole header": IN_PLACE,
        "parallel writers through a symlink": IN_PLACE,
        "move failing otherwise: the old header stays": IN_PLACE,
        "access list and attributes kept": IN_PLACE,
        "a directory's default access list not given to a header that had none": IN_PLACE,
        "sticky directory, the directory owner's header replaced": IN_PLACE,
        "longest name replaced": IN_PLACE,
        "longest name, size limit: the old header stays": IN_PLACE,
        "directory renamed mid-run: the header lands in it": IN_PLACE,
        "directory renamed mid-run, size limit: nothing left": IN_PLACE,
        "runs as PID 1 beside planted names: replaced, never torn": IN_PLACE,
        "killed runs leave nothing a later run minds": IN_PLACE,
        **{"%s, %s" % (row, way): IN_PLACE
           for row in ("a planted name is passed over for another",
                       "every name planted: the run fails, the old header kept")
           for way in ("a new file linked to its name", "a named new file")},
        "signals remove a named new file": IN_PLACE,
        **{"signals that end a run remove a named new file" + part: IN_PLACE
           for part in ("", ": SIGILL, SIGFPE, SIGSEGV", ": the C library's real-time range")},
        "signals started ignored or ignored by the run stay ignored": IN_PLACE,
        "as process 1, SIGTERM ends the run with status 1 and the old header": IN_PLACE,
        **{"set-ID mode %o kept as an ordinary user" % mode: IN_PLACE
           for mode in (0o4755, 0o2755, 0o6750)},
    },
}
