"""Faults around the output of both programs, run by tests/blackbox.py with
--program for hostgauge and for tellit; each row names its program.

hostgauge writes its header whole or not at all: a failed run leaves an old
header exactly as it was and no new file beside it, and a reader never sees
part of a header. tellit writes -w files in place: a failed run leaves what
it wrote. A reader that has gone and a file-size limit are write errors.
Every tellit row whose write error ends the run is here, and tellit's other
faults: kernel copy calls refused or failing (strace -e inject=...), a copy
or a line source of the run's own output, a read error inside a line,
where a refill starts one or in a copy, /dev/stdout on a socket,
address-space and descriptor limits, the clock at -1 (libfaketime).

Every row but the hard link's needs a POSIX host. Rows that mount (a small
tmpfs, a file bound over another) or run as PID 1 need root: run by an
ordinary user they run as root of a user namespace (as_root), where the
system gives one. Rows that give files to other users need root; rows that
inject faults need strace, rows with access lists setfacl; elsewhere they are
skipped with the reason. Where the tests run as root, a directory that
refuses new files is tried as nobody. Rows reach /dev/stdout and /dev/fd
through links in their scratch directory (rows.through_dev).
"""
import glob
import os
import resource
import random
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

from arch_header import header_at, header_error, open_failure
from rows import (COPY_BLOCK, LINE_BLOCK, POSIX, Skipped, copy_bytes, entries, nothing_created, r,
                  strace_skip, through_dev, traced_env)

NOBODY = 65534
OLD = b"/* an older header */\n#define ARCH_OLD 1\n"
BIG = bytes(range(256)) * 16  # 4096 bytes, more than the size limit
LIMIT = 1024  # ulimit -f 1


def hg(name, args, **kw):
    kw.setdefault("hosts", POSIX)
    return r(name, args, b"", program="hostgauge", **kw)


def tl(name, args, stdout=b"\n", **kw):
    return r(name, args, stdout, program="tellit", hosts=POSIX, **kw)


# --- tellit: faults in the copy, the line reader, memory, the clock, descriptors

SOURCE = bytes(range(256)) * 40  # 10 KiB, every byte value
LINES = b"x\n" * 3000
TEN_MIB = b"y" * (10 << 20)


def kernel_fault(call, fault, args, out, stdout=b"", **kw):
    """A tellit row whose kernel copy call meets fault (strace's inject=)."""
    name = "%s %s into %s" % (call, fault, out)
    return tl(name, args, stdout, files={"src": SOURCE},
              strace=["-e", "inject=%s:%s" % (call, fault)], **kw)


def copy_refused(call, fault):
    """The call turns the pair down before moving a byte: the next way copies
    all of it. sendfile alone serves a pipe."""
    if call == "sendfile":
        return kernel_fault(call, fault, ["-n", "-R", "src"], "a pipe", SOURCE)
    return kernel_fault(call, fault, ["-w", "out", "-n", "-R", "src"], "a file",
                        after={"out": SOURCE})


def stdout_into(name, flags):
    """preexec: standard output opened on name with flags, as the shell's >
    (os.O_TRUNC) and >> (os.O_APPEND) do."""
    def preexec():
        fd = os.open(name, os.O_WRONLY | flags)
        os.dup2(fd, 1)
        os.close(fd)
    return preexec


def append_to_stdout(name):
    return stdout_into(name, os.O_APPEND)


def preexecs(*parts):
    """preexec: each of parts in turn."""
    def preexec():
        for part in parts:
            part()
    return preexec


def file_size_limit(n):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (n, n))


class SharedStdin:
    """Standard input from a file of the row's directory, on a descriptor
    that the runner keeps: the run moves the offset they share, so a check
    sees where the run left standard input (offset())."""

    def __init__(self, path):
        self.path = path
        self.fd = None

    def setup(self, d):
        self.fd = os.open(os.path.join(d, self.path), os.O_RDONLY)
        return lambda: os.close(self.fd)

    def preexec(self):
        os.dup2(self.fd, 0)

    def offset(self):
        return os.lseek(self.fd, 0, os.SEEK_CUR)

    def left_at(self, want):
        """check: standard input stands at the offset want."""
        def check(res):
            at = self.offset()
            return None if at == want else "standard input left at %d, expected %d" % (at, want)
        return check


    def rest(self):
        """What the run left of the file, read on from where it stands."""
        return read_to_end(self.fd)


def read_to_end(fd):
    parts = []
    while True:
        part = os.read(fd, 1 << 16)
        if not part:
            return b"".join(parts)
        parts.append(part)


class SharedPipe:
    """Standard input from a pipe that a thread fills with data, on a read
    end that the runner keeps: a check reads what the run left in it."""

    def __init__(self, data):
        self.data = data
        self.fd = None

    def setup(self, d):
        self.fd, w = os.pipe()

        def write():
            try:
                view = memoryview(self.data)
                while view:
                    view = view[os.write(w, view):]
            except OSError:
                pass
            finally:
                os.close(w)
        writer = threading.Thread(target=write, daemon=True)
        writer.start()

        def done():
            os.close(self.fd)
            writer.join(5)
        return done

    def preexec(self):
        os.dup2(self.fd, 0)

    def rest(self):
        return read_to_end(self.fd)

def descriptors(n):
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))


# A line that crosses the first refill of its file (a read block), then a
# read error; the line before it goes out as items of 999 bytes.
ACROSS_FIRST = LINE_BLOCK - 6
assert ACROSS_FIRST % 999 != 0
ACROSS = b"a" * ACROSS_FIRST + b"\n" + b"b" * 20 + b"\nend\n"
ACROSS_WRITTEN = b" ".join([b"a" * 999] * (ACROSS_FIRST // 999) + [b"a" * (ACROSS_FIRST % 999)])
# Lines of 8 bytes, more than the output's buffer (two read blocks) and more
# than a C library's first read: every read of a block size starts a line.
NUMBERED = b"".join(b"%07d\n" % i for i in range(2 * LINE_BLOCK // 8 + 3616))
NUMBERED_ITEMS = NUMBERED[:-1].replace(b"\n", b" ")


def shared_stdin(stdin, kw):
    """kw, the keys of a row, with standard input the SharedStdin stdin."""
    kw["setup"] = stdin.setup
    kw["preexec"] = preexecs(*[p for p in (kw.get("preexec"), stdin.preexec) if p])
    return kw


def own_lines(name, args, after, stdin_at=None, data=NUMBERED, **kw):
    """A tellit row whose line source is its own output file F, which holds
    data: the source gives what F held when it opened, and the run ends,
    under a file-size limit that stops one reading back its own lines.
    stdin_at: standard input is F too, and the run leaves it there."""
    limit = file_size_limit(8 << 20)
    kw["preexec"] = preexecs(limit, kw["preexec"]) if "preexec" in kw else limit
    if stdin_at is not None:
        stdin = SharedStdin("F")
        kw = shared_stdin(stdin, dict(kw, check=stdin.left_at(stdin_at)))
    return tl(name, args, b"", files={"F": data, "G": NUMBERED}, after={"F": after}, **kw)


def stopped_inside(lines, stdin=None):
    """check: the run wrote the first of the lines of NUMBERED, as many as
    lie before some boundary inside it, and nothing after them; standard
    input, where it is shared, stands just after them."""
    def check(res):
        k = res.stdout.count(b" ") + 1 if res.stdout else 0
        if not 0 < k < lines:
            return "%d of %d lines written, expected a stop inside the source" % (k, lines)
        if res.stdout != NUMBERED_ITEMS[:8 * k - 1]:
            return "the output is not the first %d lines: %r" % (k, res.stdout[-40:])
        if stdin is not None and stdin.offset() != 8 * k:
            return "standard input left at %d, expected %d" % (stdin.offset(), 8 * k)
        return None
    return check


# Hex copies across the copy's read block.
COPY_SIZES = [COPY_BLOCK - 1, COPY_BLOCK, COPY_BLOCK + 1, 3 * COPY_BLOCK + 12345]


def own_hex_copy(n, before=""):
    """A tellit row that appends to F, holding n random bytes, the run's text
    before (encoded), then the digits of F copied: what F held once that
    text was in it, under a file-size limit that stops a copy reading back
    its own digits."""
    data = copy_bytes(n)
    held = data + before.encode().hex().encode()
    return tl("-R of the appended output file, hex, %d bytes%s" % (
        n, ", text before" if before else ""),
        ["-ab", "F", "-h", "-n"] + ([before] if before else []) + ["-R", "F"], b"",
        files={"F": data}, after={"F": held + held.hex().encode()},
        preexec=file_size_limit(8 << 20))


def hex_copy_read_error():
    """A tellit row whose -h copy of f fails at f's second read: the run
    stops there with status 1, having written the digits of what the reads
    before gave, and nothing after them."""
    data = copy_bytes(3 * COPY_BLOCK + 12345)

    def check(res):
        k = len(res.stdout) // 2
        if len(res.stdout) % 2 or not 0 < k < len(data):
            return "%d digits written, expected those of a part of the %d bytes" % (
                len(res.stdout), len(data))
        if res.stdout != data[:k].hex().encode():
            return "the digits are not those of the first %d bytes: %r" % (k, res.stdout[-40:])
        return None
    row = tl("EIO mid-copy under -h stops the run", ["-h", "-n", "-R", "f", "END"], status=1,
             files={"f": data}, check=check,
             strace=["-P", "@/f", "-e", "trace=read,readv",
                     "-e", "inject=read,readv:error=EIO:when=2"])
    del row["stdout"]  # the check states it
    return row


def read_error_at_refill(source):
    """A tellit row whose source f, NUMBERED, fails at its second read, at a
    line boundary wherever the C library's reads fall (strace's inject=).
    The run stops there with status 1, as at an error inside a line."""
    kw = dict(files={"f": NUMBERED}, status=1,
              strace=["-P", "@/f", "-e", "trace=read,readv",
                      "-e", "inject=read,readv:error=EIO:when=2"])
    if source == "-i":
        stdin = SharedStdin("f")
        kw = shared_stdin(stdin, dict(kw, check=stopped_inside(len(NUMBERED) // 8, stdin)))
        args = ["-i", "END"]
    else:
        kw["check"] = stopped_inside(len(NUMBERED) // 8)
        args = ["-r", "f", "END"]
    row = tl("EIO at a refill on a line boundary, %s" % source, args, **kw)
    del row["stdout"]  # the check states it
    return row



def stdin_left(data, stop, shared, from_pipe):
    """check: standard input, read on by the next reader, holds data from
    stop on; from a pipe, the run may have taken up to one read block
    (64 KiB) beyond. stop None: from some line boundary, once lines were
    taken, which the run's output tells."""
    def check(res):
        rest = shared.rest()
        at = len(data) - len(rest)
        if not data.endswith(rest):
            return "standard input left %d bytes that are not the data's last" % len(rest)
        start = at if stop is None else stop
        if stop is None and (at == 0 or data[at - 1:at] != b"\n"):
            return "standard input left at %d, no line's end" % at
        if not start <= at <= start + (65536 if from_pipe else 0):
            return "standard input left at %d, expected %d%s" % (
                at, start, " or up to 64 KiB on" if from_pipe else "")
        return None
    return check


def stdin_stop(kind, args, data, stop, stdout=b"\n", **kw):
    """Rows for a stop of a run that reads standard input: on a file that
    can seek and on a pipe, each read on after the run by the next reader."""
    rows = []
    for where in ("a file", "a pipe"):
        shared = SharedStdin("in") if where == "a file" else SharedPipe(data)
        row_kw = dict(kw, files={**kw.get("files", {}), "in": data})
        row_kw = shared_stdin(shared, dict(row_kw, check=stdin_left(
            data, stop, shared, where == "a pipe")))
        rows.append(tl("standard input stands after %s, on %s" % (kind, where), args, stdout,
                       **row_kw))
        if stdout is None:
            del rows[-1]["stdout"]
    return rows


# Lines past the first read block, a stop among them, and more after it.
HALF = NUMBERED[:80000]
HEX_LINES = b"4142430\n" * 10000  # ABC each, the odd last digit dropped
STDIN_STOPS = [
    *stdin_stop("its end", ["-i", "end"], NUMBERED, len(NUMBERED), NUMBERED_ITEMS + b" end\n"),
    *stdin_stop("a line that names another source", ["-i", "end"],
                HALF + b"-r\ng\n" + HALF, len(HALF) + 5,
                HALF[:-1].replace(b"\n", b" ") + b"g1 end\n", files={"g": b"g1\n"}),
    *stdin_stop("a bad digit", ["-X", "-i", "end"], HEX_LINES + b"41z\n" + HEX_LINES,
                len(HEX_LINES) + 4, b"ABC" * 10000 + b"A", status=1),
    *stdin_stop("a file that cannot be opened", ["-i", "end"],
                HALF + b"-r\nmissing\n" + HALF, len(HALF) + 11,
                HALF[:-1].replace(b"\n", b" "), status=1),
    *stdin_stop("a write error", ["-i", "end"], NUMBERED * 4, None, None, status=1,
                stdout_to="full"),
]

FAKETIME = (glob.glob("/usr/lib/*/faketime/libfaketime.so.1") + [None])[0]
# The build names a static musl program (TELLGAUGE_TEST_LIBC): its streams
# read with readv, in other sizes than glibc's, it takes no LD_PRELOAD, and
# no address-space limit fails it in its own allocations.
MUSL = os.environ.get("TELLGAUGE_TEST_LIBC") == "musl"
# A static program (every musl one, and glibc's under
# TELLGAUGE_STATIC_EXECUTABLES) has no loader: LD_PRELOAD does not reach it,
# and an image that does not fit the address space is killed by the kernel
# in exec, before the program runs.
STATIC = MUSL or os.environ.get("TELLGAUGE_TEST_STATIC") == "1"


def clock_at_minus_one(res):
    """check: where the host's libfaketime cannot be preloaded into the
    program (another architecture), the row cannot run."""
    if b"cannot be preloaded" in res.stderr:
        raise Skipped("the host's libfaketime cannot be preloaded into this program")
    return None


def address_space_run(res, limit, args):
    def preexec():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    p = subprocess.run(res.command + args, cwd=res.dir, env=res.env,
                       stdin=subprocess.DEVNULL, capture_output=True, preexec_fn=preexec)
    return p.returncode, p.stdout, p.stderr


def allocation_failures(args, out):
    """check: tellit args, which write out, from the least address space in
    which the run succeeds, a page less at a time for 64 pages: each run
    succeeds with out, fails with status 1, silence and a part of out, or
    never starts (the loader fails, status 127; a static program's exec is
    killed by SIGSEGV, and then every smaller limit's too, or refused,
    127); and some run fails in its own allocations. A sanitizer or a
    memory checker reserves far more than the limits tried: the row cannot
    run there."""
    def check(res):
        return address_space_failures(res, [a.encode() for a in args], out)
    return check


def address_space_failures(res, args, out):
    lo, hi = 1 << 20, 256 << 20
    if address_space_run(res, hi, args) != (0, out, b""):
        raise Skipped("the program does not start under an address-space limit "
                      "(a sanitizer or a memory checker)")
    while hi - lo > 4096:
        mid = (lo + hi) // 2 // 4096 * 4096
        if address_space_run(res, mid, args) == (0, out, b""):
            hi = mid
        else:
            lo = mid
    reached = False
    killed_in_exec = None  # the largest limit under which exec was killed
    for k in range(1, 65):
        limit = hi - 4096 * k
        got = address_space_run(res, limit, args)
        if STATIC and got[0] == -signal.SIGSEGV and got[1:] == (b"", b""):
            killed_in_exec = killed_in_exec or limit
        elif killed_in_exec and got[0] != 127:
            return "under a limit of %d bytes: status %d, though exec was killed under %d" % (
                limit, got[0], killed_in_exec)
        elif got[0] == 1 and out.startswith(got[1]) and got[2] == b"":
            reached = True  # what was written before the failure stays
        elif got[0] == 0 and got[1:] != (out, b""):
            return "under a limit of %d bytes: status 0, but %d bytes out, stderr %r" % (
                limit, len(got[1]), got[2][:200])
        elif got[0] not in (0, 127):  # 127: the loader's own failure
            return "under a limit of %d bytes: status %d, stderr %r" % (limit, got[0], got[2][:200])
    return None if reached else "no limit reached the run's own allocations"


TELLIT_ROWS = [
    # --- a write error ends the run: a reader that has gone, a full or closed
    # standard output, a full output file
    tl("broken pipe, a word fails", ["word"], stdout_to="broken", status=1),
    tl("broken pipe, endless copy stops", ["-R", "/dev/zero"], stdout_to="broken", status=1),
    tl("broken pipe, -n alone succeeds", ["-n"], stdout_to="broken"),
    tl("full stdout fails", ["a"], stdout_to="full", status=1),
    tl("full stdout, -h alone fails", ["-h"], stdout_to="full", status=1),
    tl("full stdout, -n alone succeeds", ["-n"], stdout_to="full"),
    tl("full stdout, 99000 lines stop", ["-r", "f"], stdout_to="full", status=1,
       files={"f": LINES * 33}, after={"f": LINES * 33}),
    tl("full stdout, 10 MiB copy stops", ["-R", "f"], stdout_to="full", status=1,
       files={"f": TEN_MIB}),
    tl("-R /dev/zero to a full stdout stops at once", ["-R", "/dev/zero"], stdout_to="full",
       status=1),
    tl("closed stdout fails", ["a"], stdout_to="closed", status=1),
    tl("closed stdout, final newline only fails", [], stdout_to="closed", status=1),
    tl("closed stdout, -n alone succeeds", ["-n"], stdout_to="closed"),
    tl("closed stdout, -n -q empty succeeds", ["-n", "-q", ""], stdout_to="closed"),
    tl("closed stdout, a source takes descriptor 1", ["-r", "f"], stdout_to="closed", status=1,
       files={"f": LINES}, after={"f": LINES}),
    tl("closed stdout, endless copy stops", ["-R", "/dev/zero"], stdout_to="closed", status=1),
    tl("closed stdout, file output works", ["-w", "out", "text"], stdout_to="closed",
       after={"out": b"text\n"}),
    tl("full output file fails", ["-w", "/dev/full", "text"], b"", status=1),
    tl("full output file, -n alone succeeds", ["-w", "/dev/full", "-n"], b""),
    tl("full output file from a big copy", ["-w", "/dev/full", "-R", "f"], b"", status=1,
       files={"f": TEN_MIB}),

    # --- the kernel copy turned down before a byte moved (a sandbox answers
    # EPERM): the other call, or the streams, copy instead
    *[copy_refused(call, fault)
      for call in ("copy_file_range", "sendfile")
      for fault in ("error=EPERM", "error=ENOSYS", "error=EXDEV", "error=ETXTBSY",
                    "retval=0:when=1")],
    kernel_fault("copy_file_range,sendfile", "error=EPERM", ["-w", "out", "-n", "-R", "src"],
                 "a file", after={"out": SOURCE}),
    # ... and a failure once bytes have moved ends the run
    kernel_fault("copy_file_range", "error=EIO:when=2", ["-w", "out", "-n", "-R", "src"],
                 "a file", status=1, after={"out": SOURCE}),
    kernel_fault("sendfile", "error=EPERM:when=2", ["-n", "a", "-R", "src", "b"], "a pipe",
                 b"a" + SOURCE, status=1),

    # --- decided before the copy flushes: an appended output takes no kernel
    # copy, so the whole text goes out in the one write at the end, and a
    # second write, which a flush before the copy would make, is never tried
    tl("appended output stays unflushed before a copy",
       ["-a", "L", "new", "-R", "G", "-s", "end"], b"",
       files={"G": b"g1\ng2\n", "L": b"old\n"}, after={"L": b"old\nnewg1\ng2\n end\n"},
       strace=["-e", "inject=write,writev:error=EIO:when=2"]),

    # --- a copy of the run's own output copies what the file held: it doubles
    tl("-R of the appended output file doubles it", ["-a", "F", "-n", "-R", "F"], b"",
       files={"F": SOURCE}, after={"F": SOURCE * 2}),
    tl("-R of the appended output file, hex", ["-ab", "F", "-h", "-n", "-R", "F"], b"",
       files={"F": SOURCE}, after={"F": SOURCE + SOURCE.hex().encode()}),
    *[own_hex_copy(n) for n in COPY_SIZES],
    own_hex_copy(COPY_BLOCK + 1, "x"),
    tl("-R of the output file takes the run's text before it",
       ["-a", "F", "-n", "new", "-R", "F"], b"", files={"F": SOURCE},
       after={"F": (SOURCE + b"new") * 2}),
    tl("-R of standard output appended to the file doubles it", ["-n", "-R", "F"], b"",
       files={"F": SOURCE}, preexec=append_to_stdout("F"), after={"F": SOURCE * 2}),

    # --- a line source that is the run's own output gives the lines the file
    # held when the source opened, the run's text before it included, and
    # ends; standard input's end is taken at the first -i, for the whole run
    own_lines("-r of the appended output file ends", ["-a", "F", "-r", "F", "END"],
              NUMBERED + NUMBERED_ITEMS + b" END\n"),
    own_lines("-r of standard output appended to the file ends", ["-r", "F"],
              NUMBERED + NUMBERED_ITEMS + b"\n", preexec=append_to_stdout("F")),
    own_lines("-r of the -w output file takes the run's text before it",
              ["-w", "F", "-R", "G", "-r", "F", "END"], NUMBERED + NUMBERED_ITEMS + b" END\n"),
    own_lines("-i from the appended output file ends after its lines", ["-a", "F", "-i"],
              NUMBERED + NUMBERED_ITEMS + b"\n", stdin_at=len(NUMBERED)),
    own_lines("-i from the file standard output appends to ends", ["-i", "mid", "-i", "END"],
              NUMBERED + NUMBERED_ITEMS + b" midEND\n", stdin_at=len(NUMBERED),
              preexec=append_to_stdout("F")),
    own_lines("-i from the file standard output empties, after a copy",
              ["-R", "G", "-i", "END"], NUMBERED + NUMBERED_ITEMS + b" END\n",
              stdin_at=len(NUMBERED), preexec=stdout_into("F", os.O_TRUNC)),
    # Lines of a NUL each, under -h: every line writes as many bytes as it
    # holds, so only a count of the bytes taken, NULs included, ends it.
    own_lines("-i from the appended output file, NUL lines under -h", ["-ab", "F", "-h", "-i"],
              b"\0\n" * 70000 + b"20" * 69999 + b"0a", stdin_at=140000, data=b"\0\n" * 70000),

    # --- a read error in the middle of a line drops the line begun
    tl("EIO in a line across the refill", ["-r", "f", "not", "reached"],
       ACROSS_WRITTEN, status=1, files={"f": ACROSS},
       strace=["-P", "@/f", "-e", "trace=read", "-e", "inject=read:error=EIO:when=2"],
       skip="musl reads the file with readv, in other sizes" if MUSL else None),

    # --- a read error in a copy stops the run there
    hex_copy_read_error(),

    # --- a read error where a refill starts a line stops the run there
    *[read_error_at_refill(source) for source in ("-i", "-r")],

    # --- where standard input stands after each kind of stop, for the next
    # reader of a file or a pipe
    *STDIN_STOPS,

    # --- a name of standard output on a socket, which no name opens anew, is
    # written through the descriptor
    *[through_dev(tl("%s /dev/%s on a socket" % (mode, path), [mode, "dev/" + path, "hi"], b"hi\n",
                     stdout_to="socket"), path.split("/")[0])
      for mode in ("-w", "-a") for path in ("stdout", "fd/1")],
    tl("-wb /proc/self/fd/1 on a socket takes a copy", ["-wb", "/proc/self/fd/1", "-R", "src"],
       SOURCE + b"\n", files={"src": SOURCE}, stdout_to="socket"),
    through_dev(tl("a link to /dev/stdout on a socket", ["-w", "out", "hi"], b"hi\n",
                   stdout_to="socket", setup=lambda d: os.symlink("dev/stdout", os.path.join(d, "out"))),
                "stdout"),

    # --- an allocation failure anywhere is status 1, not an abort
    # (the run's large blocks are allocated when a line file or a copy first
    # needs them)
    *[tl("address-space limits: an allocation failure is status 1, " + what, ["hi"], b"hi\n",
         alone=True, files={"lines": b"a\nb\n", "src": SOURCE},
         check=allocation_failures(args, out),
         skip="no limit fails a static musl run in its own allocations" if MUSL else
         "a static short run's allocations fit in what exec leaves" if STATIC and short else None)
      for what, args, out, short in (
          ("a short run", ["-n", "hi"], b"hi", True),
          ("a line file", ["-n", "-r", "lines"], b"a b", False),
          ("a hex copy", ["-h", "-n", "-R", "src"], SOURCE.hex().encode(), False))],

    # --- the clock at -1 is the last second of 1969
    tl("the clock at -1", ["-d"], b"Wed Dec 31 23:59:59 1969\n",
       env={"LD_PRELOAD": FAKETIME or "", "FAKETIME": "@1969-12-31 23:59:59",
            "SOURCE_DATE_EPOCH": None,
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"},
       check=clock_at_minus_one,
       skip="a static program takes no LD_PRELOAD" if STATIC else
       None if FAKETIME else "libfaketime is not installed"),

    # --- five descriptors: the replaced line source is closed before the next opens
    tl("five descriptors: -r on a line", ["-w", "out", "-r", "nest"], b"", alone=True,
       files={"nest": b"-r\nf1\n", "f1": b"x\n"}, preexec=descriptors(5),
       after={"out": b"x\n"}),
]


def cant_write(path):
    return b"hostgauge: can't write %s\n" % path.encode()


def cant_open(name, path, **kw):
    return open_failure(name, [path], path.encode(), program="hostgauge", hosts=POSIX, **kw)


def checks(*parts):
    """check: the first complaint of parts, each a callable(res)."""
    def check(res):
        for part in parts:
            msg = part(res)
            if msg:
                return msg
        return None
    return check


def size_limit():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


# --- a small tmpfs at fs/, full before the program starts

# The rows that need root are as_root: an ordinary user's runner runs them in
# a user namespace of their own, where the table is read again as root and
# says why a row cannot run there.

def _mount_skip():
    if os.geteuid() != 0:
        return None
    with tempfile.TemporaryDirectory() as d:
        p = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", d],
                           capture_output=True)
        if p.returncode != 0:
            return "mount -t tmpfs fails here: %s" % p.stderr.decode(errors="replace").strip()
        subprocess.run(["umount", d], check=True)
    return None


MOUNT_SKIP = _mount_skip()


def full_fs(files, options="size=16k"):
    """setup: a tmpfs at fs/ holding files, its free space taken by fill."""
    def setup(d):
        fs = os.path.join(d, "fs")
        os.mkdir(fs)
        subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", fs], check=True)
        for name, data in files.items():
            with open(os.path.join(fs, name), "wb") as f:
                f.write(data)
        try:
            with open(os.path.join(fs, "fill"), "wb", buffering=0) as f:
                while f.write(b"\0" * 4096):
                    pass
        except OSError:
            pass
        return lambda: subprocess.run(["umount", fs], check=True)
    return setup


def full_fs_row(row):
    row["skip"] = MOUNT_SKIP
    row["as_root"] = True
    return row


# --- a directory that refuses new files: ro/, mode 0555

def refusing_dir(mode):
    """setup: ro/arch.h holding OLD with mode, in a directory that refuses
    new files to the run; the scratch directory is opened to nobody."""
    def setup(d):
        os.chmod(d, 0o755)
        ro = os.path.join(d, "ro")
        os.mkdir(ro)
        if mode is not None:
            with open(os.path.join(ro, "arch.h"), "wb") as f:
                f.write(OLD)
            os.chmod(os.path.join(ro, "arch.h"), mode)
        os.chmod(ro, 0o555)
        return lambda: os.chmod(ro, 0o755)
    return setup


def as_nobody():
    # Root passes every permission check: only another user is refused.
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)


def _nobody_skip():
    """Why the rows run as nobody cannot run here, or None. The tests run in
    the build tree: nobody must be able to reach it."""
    if os.geteuid() != 0:
        return None
    here = os.getcwd()
    try:
        p = subprocess.run(["/bin/sh", "-c", 'test -x "$0"', here], preexec_fn=as_nobody)
    except subprocess.SubprocessError as e:
        return "this root cannot become nobody (a user namespace): %s" % e
    return None if p.returncode == 0 else (
        "as root only another user is refused a new file, and nobody cannot reach %s" % here)


NOBODY_SKIP = _nobody_skip()


# Standard output a socket, as a service's journal or a CI runner gives it:
# /proc/self/fd/1 cannot be reopened, and the header goes through the
# descriptor itself.
def onto_socket(path):
    """The row of dev/PATH on a socket (through_dev gives the link)."""
    row = hg("/dev/%s onto a socket: written through the descriptor" % path, ["dev/" + path],
             stdout_to="socket", check=lambda res: header_error(res.stdout, b"\n")
             or nothing_created()(res))
    del row["stdout"]  # the header's cache lines are measured: check() reads it
    return row


# Runs as process 1 of a PID namespace, as in a container: every run has the
# same process number, beside the names that the runs before gave their new
# files, planted again; and runs killed at any moment.

PID_RUNS = 20
KILLED_RUNS = 30
NEW_NAME = re.compile(rb'"(\.hg-[^"/]*)"')


def _unshare_skip():
    if os.geteuid() != 0:
        return None
    return _tool_skip("unshare", "-pf", "--mount-proc", "true")


def as_pid_one(res, log):
    """The row's run as PID 1, under strace, which logs into log the calls
    that give the new file its name."""
    return [b"strace", b"-f", b"-qqq", b"-o", log.encode(), b"-e",
            b"trace=openat,linkat,renameat,renameat2", b"--", b"unshare", b"-pf",
            b"--mount-proc"] + res.command + [b"arch.h"]


def names_tried(log):
    """The names of new files that a run's strace log shows it tried."""
    with open(log, "rb") as f:
        names = {m.decode() for m in NEW_NAME.findall(f.read())}
    os.unlink(log)
    return names


def pid_one_runs(res):
    """check: runs as PID 1, each beside the names the runs before tried,
    planted, never try one of those names; they replace the header each time,
    while a reader never sees part of one; the planted names stay."""
    if strace_skip():
        raise Skipped(strace_skip())
    path = os.path.join(res.dir, "arch.h")
    log = os.path.join(res.dir, "strace.log")
    planted = set()
    bad, stop = [], threading.Event()

    def reader():
        while not stop.is_set() and not bad:
            with open(path, "rb") as f:
                msg = header_error(f.read(), b"\n")
            if msg:
                bad.append(msg)
    t = threading.Thread(target=reader)
    t.start()
    try:
        for n in range(PID_RUNS):
            was = os.stat(path).st_ino
            p = subprocess.run(as_pid_one(res, log), cwd=res.dir, env=traced_env(res.env),
                               stdin=subprocess.DEVNULL, capture_output=True)
            tried = names_tried(log)
            if (p.returncode, p.stderr) != (0, b""):
                return "run %d as PID 1: status %d, %r" % (n + 1, p.returncode, p.stderr)
            if os.stat(path).st_ino == was:
                return "run %d as PID 1 wrote the header in place" % (n + 1)
            if not tried or tried & planted:
                return "run %d as PID 1 tried the names %s, beside the planted %s" % (
                    n + 1, sorted(tried), sorted(planted))
            for name in tried:
                open(os.path.join(res.dir, name), "wb").close()
            planted |= tried
    finally:
        stop.set()
        t.join()
    if bad:
        return "a look at the header: " + bad[0]
    return nothing_created("arch.h", *planted)(res)


def killed_runs(res):
    """check: runs killed by SIGINT, SIGTERM or SIGKILL at any moment of the
    run leave no file (SIGKILL: none a later run minds), and a later run
    replaces the header."""
    path = os.path.join(res.dir, "arch.h")
    start = time.monotonic()
    subprocess.run(res.command + [b"arch.h"], cwd=res.dir, env=res.env, check=True,
                   stdin=subprocess.DEVNULL, capture_output=True)
    took = time.monotonic() - start
    rand = random.Random(26)
    sigs = (signal.SIGINT, signal.SIGTERM, signal.SIGKILL)
    for n in range(KILLED_RUNS):
        sig = sigs[n % 3]
        was = entries(res.dir)
        p = subprocess.Popen(res.command + [b"arch.h"], cwd=res.dir, env=res.env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        time.sleep(rand.uniform(0, took))
        p.send_signal(sig)
        p.wait()
        left = sorted(entries(res.dir) - was - {"arch.h"})
        if left and sig != signal.SIGKILL:
            return "a run killed by %s left %s" % (signal.Signals(sig).name, left)
    was = os.stat(path).st_ino
    p = subprocess.run(res.command + [b"arch.h"], cwd=res.dir, env=res.env,
                       stdin=subprocess.DEVNULL, capture_output=True)
    if (p.returncode, p.stderr) != (0, b""):
        return "the run after the killed ones: status %d, %r" % (p.returncode, p.stderr)
    if os.stat(path).st_ino == was:
        return "the run after the killed ones wrote the header in place"
    return header_at("arch.h")(res)


# --- symbolic links

def links(targets):
    """setup: each link path -> its text, "@" standing for the scratch
    directory; the files the row names are there already."""
    def setup(d):
        for path, text in targets.items():
            full = os.path.join(d, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            os.symlink(text.replace("@", d), full)
    return setup


def links_kept(targets):
    def check(res):
        for path, text in targets.items():
            full = os.path.join(res.dir, path)
            if not os.path.islink(full) or os.readlink(full) != text.replace("@", res.dir):
                return "the link %s was not kept" % path
        return None
    return check


def link_row(name, arg, targets, real, files=None):
    return hg(name, [arg], setup=links(targets), files=files or {},
              check=checks(links_kept(targets), header_at(real),
                           nothing_created(*entries_of(targets, files or {}, real))))


def entries_of(targets, files, real):
    """The links, the files, the real target and every directory above them."""
    names = set(targets) | set(files) | {real}
    for n in list(names):
        while os.path.dirname(n):
            n = os.path.dirname(n)
            names.add(n)
    return names


# --- modes, owners, links

def chmod(path, mode):
    def setup(d):
        os.chmod(os.path.join(d, path), mode)
    return setup


def mode_is(path, mode):
    def check(res):
        got = os.stat(os.path.join(res.dir, path)).st_mode & 0o7777
        return None if got == mode else "%s has mode %o, expected %o" % (path, got, mode)
    return check


def umask(mask):
    return lambda: os.umask(mask)


def owned_by_nobody(d):
    os.chown(os.path.join(d, "arch.h"), NOBODY, NOBODY)


def as_root_only(setup):
    """setup, where the tests run as root; nothing otherwise."""
    return setup if os.geteuid() == 0 else lambda d: None


def nobody_dir(d):
    """setup: the scratch directory nobody's, so that nobody may make files there."""
    os.chown(d, NOBODY, NOBODY)


def owner_is_nobody(res):
    st = os.stat(os.path.join(res.dir, "arch.h"))
    return None if (st.st_uid, st.st_gid) == (NOBODY, NOBODY) else "owner %d:%d, expected %d:%d" % (
        st.st_uid, st.st_gid, NOBODY, NOBODY)


def hard_link(d):
    os.link(os.path.join(d, "arch.h"), os.path.join(d, "other.h"))


def same_file(res):
    a, b = (os.stat(os.path.join(res.dir, n)) for n in ("arch.h", "other.h"))
    return None if (a.st_ino, a.st_nlink) == (b.st_ino, 2) else "the hard link was broken"


def hard_linked(eol):
    """check: both names of the hard-linked header hold the new header."""
    return checks(header_at("arch.h", eol), header_at("other.h", eol), same_file,
                  nothing_created("arch.h", "other.h"))


# --- parallel writers

WRITERS = 8
ROUNDS = 10


def writers_round(res, path):
    """WRITERS runs at once over the header, while a reader looks at it again
    and again. None, or what went wrong."""
    runs = [subprocess.Popen(res.command + [b"arch.h"], cwd=res.dir, env=res.env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE) for _ in range(WRITERS)]
    bad = None
    while bad is None and any(r.poll() is None for r in runs):
        try:
            with open(path, "rb") as f:
                bad = header_error(f.read(), b"\n")
        except OSError as e:
            bad = "the header could not be read: %s" % e
    outcome = [(r.wait(), r.stdout.read(), r.stderr.read()) for r in runs]
    for r in runs:
        r.stdout.close()
        r.stderr.close()
    if bad:
        return "a look at the header: " + bad
    failed = [o for o in outcome if o != (0, b"", b"")]
    return "a writer ended with %s" % failed if failed else None


def parallel_writers(res):
    """Rounds of parallel runs over the header the row wrote: every look is a
    whole header, and so is the header each round leaves."""
    path = os.path.join(res.dir, "arch.h")
    for n in range(ROUNDS):
        msg = writers_round(res, path) or header_at("arch.h")(res)
        if msg:
            return "round %d: %s" % (n + 1, msg)
    return None

# --- where builds run: redirected output, mounts, access lists, sticky
# directories, long names, moving directories

def setups(*parts):
    """setup: each part in turn; what they return to undo is undone in the
    reverse order."""
    def setup(d):
        undo = [u for u in (part(d) for part in parts) if u]
        return lambda: [u() for u in reversed(undo)]
    return setup


def noting(row, look, what, same=True):
    """row, its setup noting look(scratch_dir) before the run and its check
    requiring the same look after it (with same False, another); what names
    what changed."""
    seen = {}
    setup, check = row.get("setup"), row.get("check")

    def note(d):
        undo = setup(d) if setup else None
        seen[d] = look(d)
        return undo

    def compare(res):
        now, was = look(res.dir), seen.get(res.dir)
        return (check(res) if check else None) or (
            None if (now == was) == same else "%s: %s, before %s" % (what, now, was))
    return dict(row, setup=note, check=compare)


def in_place(path, row):
    """row, requiring path to be the same file after the run as before it:
    written in place, not replaced."""
    return noting(row, lambda d: os.stat(os.path.join(d, path)).st_ino,
                  "%s was replaced, not written in place: inode" % path)


def replaced(path, row):
    """row, requiring path to be a new file after the run."""
    return noting(row, lambda d: os.stat(os.path.join(d, path)).st_ino,
                  "%s was written in place, not replaced: inode" % path, same=False)


def _tool_skip(*command):
    if not shutil.which(command[0]):
        return "needs %s" % command[0]
    p = subprocess.run(command, capture_output=True)
    return None if p.returncode == 0 else "%s fails here: %s" % (
        " ".join(command), p.stderr.decode(errors="replace").strip())


def inject(*faults, under=None):
    """strace: each fault (SYSCALLS:ACTION) injected; with under, only into
    calls on that directory of the scratch directory (a descriptor of it, or
    its path)."""
    options = ["-f"]
    for fault in faults:
        options += ["-e", "inject=" + fault]
    return options + (["-P", "@/" + under] if under else [])


# A new file with a name for the whole run: the open without a name refused
# (the first open in the directory), and the copy of the old header's
# attributes held up 1.5 s, while the name is there.
NAMED_SLOW = inject("openat:error=EOPNOTSUPP:when=1", "flistxattr:delay_enter=1500000:when=1") + [
    "-P", "@", "-P", "@/arch.h"]


def named_runs_signalled(res):
    """check: a run ended by SIGINT, SIGTERM or SIGHUP while its new file has
    a name removes the name and ends by that signal."""
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        p = subprocess.Popen(res.command + [b"arch.h"], cwd=res.dir, env=res.env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not [n for n in os.listdir(res.dir) if n.startswith(".hg-")]:
            if time.monotonic() > deadline or p.poll() is not None:
                p.kill()
                p.wait()
                return "no new file with a name came up for %s" % signal.Signals(sig).name
            time.sleep(0.001)
        with open("/proc/%d/task/%d/children" % (p.pid, p.pid)) as f:
            os.kill(int(f.read().split()[0]), sig)
        status = p.wait()
        left = sorted(entries(res.dir) - {"arch.h"})
        if left or status != -sig:
            return "a run ended by %s: status %d, left %s" % (signal.Signals(sig).name, status, left)
    return None


# The kernel's randomness read as zeros (the read returns its size and fills
# nothing), the first reads or every one: the new file's first name is then
# ZERO_NAME, planted as a link to victim. Named: without /proc/self/fd the new
# file is made with its name (O_EXCL); else it is made without one and
# linked to its name.
ZERO_NAME = ".hg-" + "0" * 16


def zero_randomness(named, reads=None):
    faults = ["read:retval=8" + (":when=1..%d" % reads if reads else "")]
    paths = ["-P", "/dev/urandom"]
    if named:
        # access() is faccessat on some machines, and so is an emulator's.
        faults.append("access,faccessat,faccessat2:error=ENOENT")
        paths += ["-P", "/proc/self/fd"]
    return inject(*faults) + paths


def planted_rows(named):
    way = "a named new file" if named else "a new file linked to its name"
    kept = checks(links_kept({ZERO_NAME: "victim"}),
                  nothing_created("arch.h", "victim", ZERO_NAME))
    common = dict(files={"arch.h": OLD, "victim": b"keep\n"}, setup=links({ZERO_NAME: "victim"}))
    return [
        # Two reads: one name may be drawn before the new file is made.
        replaced("arch.h", hg("a planted name is passed over for another, %s" % way, ["arch.h"],
                              strace=zero_randomness(named, 2), after={"victim": b"keep\n"},
                              check=checks(header_at("arch.h"), kept), **common)),
        hg("every name planted: the run fails, the old header kept, %s" % way, ["arch.h"],
           strace=zero_randomness(named), status=1, stderr=cant_write("arch.h"),
           after={"arch.h": OLD, "victim": b"keep\n"}, check=kept, **common),
    ]


UNSHARE_SKIP = _unshare_skip()


# A path that names an open descriptor: standard output appends to app.

def descriptor_row(name, arg, link=None):
    extra = {"setup": links({link: arg})} if link else {}
    return in_place("app", hg(
        name, [link or arg], files={"app": b"keep\n"}, preexec=append_to_stdout("app"),
        check=checks(header_at("app"), nothing_created("app", *([link] if link else []))),
        **extra))


def held_by_runner(link):
    """setup: link -> /proc/PID/fd/N, a descriptor of app that this runner
    holds open."""
    def setup(d):
        fd = os.open(os.path.join(d, "app"), os.O_RDWR)
        os.symlink("/proc/%d/fd/%d" % (os.getpid(), fd), os.path.join(d, link))
        return lambda: os.close(fd)
    return setup


# A single file bound over another, as a container volume is.

def _bind_skip():
    if os.geteuid() != 0:
        return None
    with tempfile.TemporaryDirectory() as d:
        a, b = os.path.join(d, "a"), os.path.join(d, "b")
        for f in (a, b):
            open(f, "wb").close()
        p = subprocess.run(["mount", "--bind", a, b], capture_output=True)
        if p.returncode != 0:
            return "mount --bind fails here: %s" % p.stderr.decode(errors="replace").strip()
        subprocess.run(["umount", b], check=True)
    return None


BIND_SKIP = _bind_skip()


def bound(source, target):
    def setup(d):
        t = os.path.join(d, target)
        subprocess.run(["mount", "--bind", os.path.join(d, source), t], check=True)
        return lambda: subprocess.run(["umount", t], check=True)
    return setup


# Access lists and extended attributes.

def _acl_skip():
    why = _tool_skip("setfacl", "--version")
    if why:
        return why + " (Debian package acl)"
    with tempfile.NamedTemporaryFile(dir=os.getcwd()) as f:
        p = subprocess.run(["setfacl", "-m", "u:2000:rw", f.name], capture_output=True)
        if p.returncode != 0:
            return "no access lists here: %s" % p.stderr.decode(errors="replace").strip()
        try:
            os.setxattr(f.name, "user.tellgauge", b"1")
        except OSError as e:
            return "no user attributes here: %s" % e
    return None


ACL_SKIP = _acl_skip()


def getfacl(path):
    return subprocess.run(["getfacl", "-cn", path], capture_output=True, check=True).stdout


def attrs(path):
    return {n: os.getxattr(path, n, follow_symlinks=False)
            for n in sorted(os.listxattr(path, follow_symlinks=False))}


def with_acl(path):
    """setup: path's group 777 (as root: only root may give a file to a group
    it is not in) and mode 640, then rw for user 2000 (which makes the mask
    rw) and an attribute user.origin."""
    def setup(d):
        full = os.path.join(d, path)
        if os.geteuid() == 0:
            os.chown(full, -1, 777)
        os.chmod(full, 0o640)
        subprocess.run(["setfacl", "-m", "u:2000:rw", full], check=True)
        os.setxattr(full, "user.origin", b"vendor")
    return setup


def access_kept(path, row):
    """row, requiring path's access list, attributes, mode and group to be
    after the run what they were before it."""
    def look(d):
        full = os.path.join(d, path)
        st = os.stat(full)
        return getfacl(full), attrs(full), st.st_mode & 0o7777, st.st_gid
    return noting(row, look, "access of %s" % path)


def default_acl(path):
    def setup(d):
        subprocess.run(["setfacl", "-d", "-m", "u:2000:rwx", os.path.join(d, path)], check=True)
    return setup


def no_acl(path):
    def check(res):
        names = os.listxattr(os.path.join(res.dir, path), follow_symlinks=False)
        return "%s has the attributes %s" % (path, names) if names else None
    return check


# A header another user made in a sticky directory. The kernel's
# protected_regular setting is the whole machine's: the rows take it as it
# is, and expect what the plain open meets under it.

def _protected_regular():
    try:
        with open("/proc/sys/fs/protected_regular") as f:
            return int(f.read())
    except (OSError, ValueError):
        return None


PROTECTED = _protected_regular()
STICKY_SKIP = ("another user's file needs root" if os.geteuid() != 0 else
               "no /proc/sys/fs/protected_regular here" if PROTECTED is None else None)
OTHER = 1234


def sticky(dir_owner, file_owner):
    """setup: s/ of mode 1777 owned by dir_owner, and s/h.h of mode 666 owned
    by file_owner, holding OLD."""
    def setup(d):
        os.chmod(d, 0o755)
        s = os.path.join(d, "s")
        os.mkdir(s)
        os.chmod(s, 0o1777)
        os.chown(s, dir_owner, dir_owner)
        h = os.path.join(s, "h.h")
        with open(h, "wb") as f:
            f.write(OLD)
        os.chown(h, file_owner, file_owner)
        os.chmod(h, 0o666)
    return setup


def owner_is(path, uid):
    def check(res):
        got = os.stat(os.path.join(res.dir, path)).st_uid
        return None if got == uid else "%s is owned by %d, expected %d" % (path, got, uid)
    return check


def sticky_row(name, owners, **kw):
    return hg(name, ["s/h.h"], setup=sticky(*owners), skip=STICKY_SKIP, **kw)


def foreign_in_sticky():
    """The row of another user's header in a sticky directory of mode 1777:
    opened in place, so that the kernel's protection refuses it when set, and
    else the header is written into that file."""
    name = "sticky directory, another user's header opened in place (protected_regular=%s)" % (
        PROTECTED)
    if PROTECTED:
        return sticky_row(name, (0, OTHER), status=1,
                          stderr=b"hostgauge: can't open s/h.h for writing\n",
                          after={"s/h.h": OLD},
                          check=checks(owner_is("s/h.h", OTHER), nothing_created("s", "s/h.h")))
    return in_place("s/h.h", sticky_row(
        name, (0, OTHER), check=checks(header_at("s/h.h"), owner_is("s/h.h", OTHER),
                                       nothing_created("s", "s/h.h"))))


# A name as long as a name may be.

LONG = "a" * 253 + ".h"


# The target's directory renamed mid-run: once a new file is there beside
# the header, named or still without a name (a file open in sub/ that is not
# the header), sub/ becomes moved/.

def unnamed_in(sub):
    """Whether a process holds a file open in sub/ that has no name there."""
    for fd in glob.glob("/proc/[0-9]*/fd/*"):
        try:
            text = os.readlink(fd)
        except OSError:
            continue
        if text.startswith(sub + "/") and text.endswith("(deleted)"):
            return True
    return False


def renamed_meanwhile(d):
    sub, moved = os.path.join(os.path.realpath(d), "sub"), os.path.join(d, "moved")
    done = threading.Event()

    def rename():
        while not done.is_set():
            if set(os.listdir(sub)) - {"arch.h"} or unnamed_in(sub):
                os.rename(sub, moved)
                return
            time.sleep(0.001)
    t = threading.Thread(target=rename)
    t.start()

    def stop():
        done.set()
        t.join()
    return stop


def was_renamed(res):
    return None if os.path.isdir(os.path.join(res.dir, "moved")) else "sub/ was never renamed"


# The move and the removal of the new file each wait 1.5 s, so the directory
# is renamed before them.
SLOW_MOVES = inject("/^(rename(at2?)?|unlink(at)?)$:delay_enter=1500000")
# The writes wait too, for a run that fails at its first write to the new file.
SLOW_WRITES = inject("/^(rename(at2?)?|unlink(at)?|writev?)$:delay_enter=1500000")


ROWS = [
    # --- a reader that has gone
    through_dev(hg("broken pipe: hostgauge's write error", ["dev/stdout"], stdout_to="broken",
                   status=1, stderr=cant_write("dev/stdout"), check=nothing_created()), "stdout"),
    *TELLIT_ROWS,

    # --- ulimit -f 1: the write past the limit fails instead of killing the run
    hg("size limit: the old header stays", ["arch.h"], files={"arch.h": OLD}, preexec=size_limit,
       status=1, stderr=cant_write("arch.h"), after={"arch.h": OLD}, check=nothing_created("arch.h")),
    hg("size limit: no header, nothing left", ["arch.h"], preexec=size_limit, status=1,
       stderr=cant_write("arch.h"), check=nothing_created()),
    tl("size limit: tellit keeps what it wrote", ["-w", "out", "-R", "big"],
       files={"big": BIG}, preexec=size_limit, stdout=b"", status=1,
       after={"out": BIG[:LIMIT], "big": BIG}),

    # --- a full file system
    full_fs_row(hg("full file system: the old header stays", ["fs/arch.h"],
                   setup=full_fs({"arch.h": OLD}), status=1, stderr=cant_write("fs/arch.h"),
                   after={"fs/arch.h": OLD}, check=nothing_created("fs", "fs/arch.h", "fs/fill"))),
    full_fs_row(hg("full file system: no header, nothing left", ["fs/arch.h"],
                   setup=full_fs({}), status=1, stderr=cant_write("fs/arch.h"),
                   check=nothing_created("fs", "fs/fill"))),
    full_fs_row(hg("no inode left: the old header stays", ["fs/arch.h"],
                   setup=full_fs({"arch.h": OLD}, "size=16k,nr_inodes=2"), status=1,
                   stderr=cant_write("fs/arch.h"), after={"fs/arch.h": OLD},
                   check=nothing_created("fs", "fs/arch.h"))),
    full_fs_row(tl("full file system: tellit fails", ["-w", "fs/out", "text"],
                   setup=full_fs({}), stdout=b"", status=1, after={"fs/out": b""})),

    # --- parallel writers and a reader
    hg("parallel writers: every look is a whole header", ["arch.h"],
       check=checks(header_at("arch.h"), parallel_writers, nothing_created("arch.h"))),
    hg("parallel writers through a symlink", ["arch.h"], files={"real/arch.h": OLD},
       setup=links({"arch.h": "real/arch.h"}),
       check=checks(header_at("arch.h"), parallel_writers, links_kept({"arch.h": "real/arch.h"}),
                    nothing_created("arch.h", "real", "real/arch.h"))),

    # --- symbolic links: the link stays, its target gets the header
    link_row("symlink to a header", "arch.h", {"arch.h": "real/arch.h"}, "real/arch.h",
             {"real/arch.h": OLD}),
    link_row("chain of relative symlinks through directories", "inc/arch.h",
             {"inc/arch.h": "../links/h", "links/h": "../real/arch.h"}, "real/arch.h",
             {"real/arch.h": OLD}),
    link_row("absolute symlink", "arch.h", {"arch.h": "@/real/arch.h"}, "real/arch.h",
             {"real/arch.h": OLD}),
    link_row("dangling symlink: its target is created", "arch.h", {"arch.h": "real/new.h"},
             "real/new.h", {"real/keep": OLD}),
    cant_open("symlink loop: the open fails", "a.h", setup=links({"a.h": "b.h", "b.h": "a.h"}),
              check=nothing_created("a.h", "b.h")),

    # --- modes and owners
    *[hg("existing header's mode %o kept" % mode, ["arch.h"], files={"arch.h": OLD},
         setup=chmod("arch.h", mode), check=checks(header_at("arch.h"), mode_is("arch.h", mode),
                                                   nothing_created("arch.h")))
      for mode in (0o600, 0o640, 0o751)],
    *[hg("new header under umask %03o" % mask, ["arch.h"], preexec=umask(mask),
         check=checks(header_at("arch.h"), mode_is("arch.h", 0o666 & ~mask), nothing_created("arch.h")))
      for mask in (0o022, 0o027, 0o077)],
    hg("existing header's owner kept", ["arch.h"], files={"arch.h": OLD},
       setup=owned_by_nobody, check=checks(header_at("arch.h"), owner_is_nobody, nothing_created("arch.h")),
       skip=None if os.geteuid() == 0 else "giving a file to nobody needs root"),
    hg("hard-linked header written in place", ["arch.h"], files={"arch.h": OLD},
       setup=hard_link, hosts={"linux", "windows", "wasi"}, check=hard_linked(b"\n"),
       overrides={"windows": {"check": hard_linked(b"\r\n")}}),

    # --- a directory that cannot take a new file
    hg("refusing directory: a writable header is written in place", ["ro/arch.h"],
       setup=refusing_dir(0o666), preexec=as_nobody, skip=NOBODY_SKIP,
       check=checks(header_at("ro/arch.h"), nothing_created("ro", "ro/arch.h"))),
    cant_open("refusing directory: a read-only header cannot be opened", "ro/arch.h",
              setup=refusing_dir(0o444), preexec=as_nobody, skip=NOBODY_SKIP,
              after={"ro/arch.h": OLD},
              check=nothing_created("ro", "ro/arch.h")),
    cant_open("refusing directory: no new header", "ro/arch.h", setup=refusing_dir(None),
              preexec=as_nobody, skip=NOBODY_SKIP, check=nothing_created("ro")),

    # --- a path that names an open descriptor is written in place: the
    # caller's standard output stays the file it was
    through_dev(descriptor_row("/dev/stdout into a file written in place", "dev/stdout"), "stdout"),
    through_dev(descriptor_row("/dev/fd/1 written in place", "dev/fd/1"), "fd"),
    descriptor_row("/proc/self/fd/1 written in place", "/proc/self/fd/1"),
    through_dev(descriptor_row("a link to /dev/stdout written in place", "dev/stdout", link="out.h"),
                "stdout"),
    in_place("app", hg("another process's /proc/PID/fd/N written in place", ["fd.h"],
                       files={"app": b"keep\n"}, setup=held_by_runner("fd.h"),
                       check=checks(header_at("app"), nothing_created("app", "fd.h")))),

    # --- a target no move can replace is written in place
    hg("a file bound over the header: written in place", ["t"],
       files={"s": OLD, "t": b"b\n"}, setup=bound("s", "t"), skip=BIND_SKIP, as_root=True,
       check=checks(header_at("t"), header_at("s"), nothing_created("s", "t"))),
    *[in_place("arch.h", hg(
        "move refused with %s: written in place" % error, ["arch.h"], files={"arch.h": OLD},
        strace=inject("/^rename(at2?)?$:error=" + error),
        check=checks(header_at("arch.h"), nothing_created("arch.h"))))
      for error in ("EBUSY", "EXDEV")],
    hg("move failing otherwise: the old header stays", ["arch.h"], files={"arch.h": OLD},
                strace=inject("/^rename(at2?)?$:error=EIO"), status=1,
                stderr=cant_write("arch.h"), after={"arch.h": OLD},
                check=nothing_created("arch.h")),

    # --- access lists and extended attributes: never wider than before
    replaced("arch.h", access_kept("arch.h", hg(
        "access list and attributes kept", ["arch.h"], files={"arch.h": OLD},
        setup=with_acl("arch.h"), skip=ACL_SKIP,
        check=checks(header_at("arch.h"), nothing_created("arch.h"))))),
    replaced("inc/arch.h", hg(
        "a directory's default access list not given to a header that had none",
        ["inc/arch.h"], files={"inc/arch.h": OLD},
        setup=setups(chmod("inc/arch.h", 0o600), default_acl("inc")), skip=ACL_SKIP,
        check=checks(header_at("inc/arch.h"), no_acl("inc/arch.h"), mode_is("inc/arch.h", 0o600),
                     nothing_created("inc", "inc/arch.h")))),
    in_place("arch.h", access_kept("arch.h", hg(
        "attributes that cannot be copied: written in place", ["arch.h"], files={"arch.h": OLD},
        setup=with_acl("arch.h"), strace=inject("fsetxattr:error=EPERM"), skip=ACL_SKIP,
        check=checks(header_at("arch.h"), nothing_created("arch.h"))))),

    # --- another user's header in a sticky directory is opened in place
    foreign_in_sticky(),
    replaced("s/h.h", sticky_row(
        "sticky directory, the directory owner's header replaced", (OTHER, OTHER),
        check=checks(header_at("s/h.h"), owner_is("s/h.h", OTHER), mode_is("s/h.h", 0o666),
                     nothing_created("s", "s/h.h")))),

    # --- the longest name keeps the guarantee
    replaced(LONG, hg("longest name replaced", [LONG], files={LONG: OLD},
                      check=checks(header_at(LONG), nothing_created(LONG)))),
    hg("longest name, size limit: the old header stays", [LONG], files={LONG: OLD},
       preexec=size_limit, status=1, stderr=cant_write(LONG), after={LONG: OLD},
       check=nothing_created(LONG)),
    # A directory whose names are shorter still: the new file cannot be made
    # there, and the header is written in place.
    in_place("inc/arch.h", hg(
        "new file's name too long for its directory: written in place", ["inc/arch.h"],
        files={"inc/arch.h": OLD}, strace=inject("openat:error=ENAMETOOLONG", under="inc"),
        check=checks(header_at("inc/arch.h"), nothing_created("inc", "inc/arch.h")))),

    # --- the target's directory renamed mid-run
    hg("directory renamed mid-run: the header lands in it", ["sub/arch.h"],
                files={"sub/arch.h": OLD}, setup=renamed_meanwhile, strace=SLOW_MOVES,
                check=checks(was_renamed, header_at("moved/arch.h"),
                             nothing_created("moved", "moved/arch.h"))),
    hg("directory renamed mid-run, size limit: nothing left", ["sub/arch.h"],
                files={"sub/arch.h": OLD}, setup=renamed_meanwhile, strace=SLOW_WRITES,
                preexec=size_limit, status=1, stderr=cant_write("sub/arch.h"),
                after={"moved/arch.h": OLD},
                check=checks(was_renamed, nothing_created("moved", "moved/arch.h"))),
    # --- standard output a socket: written through the descriptor
    *[through_dev(onto_socket(path), path.split("/")[0]) for path in ("stdout", "fd/1")],

    # --- runs as PID 1 beside planted names, and killed runs
    hg("runs as PID 1 beside planted names: replaced, never torn", ["arch.h"],
       skip=UNSHARE_SKIP, as_root=True, check=checks(header_at("arch.h"), pid_one_runs)),
    hg("killed runs leave nothing a later run minds", ["arch.h"],
       check=checks(header_at("arch.h"), killed_runs)),

    # --- the new file's name: never a planted one, never the same twice
    *planted_rows(named=False),
    *planted_rows(named=True),

    hg("signals remove a named new file", ["arch.h"], files={"arch.h": OLD}, strace=NAMED_SLOW,
       check=checks(header_at("arch.h"), nothing_created("arch.h"), named_runs_signalled)),

    # --- mode bits, a read-only header, the in-place copy's close
    *[hg("existing header's mode %o kept" % mode, ["arch.h"], files={"arch.h": OLD},
         setup=chmod("arch.h", mode), check=checks(header_at("arch.h"), mode_is("arch.h", mode),
                                                   nothing_created("arch.h")))
      for mode in (0o4755, 0o2750, 0o6711)],
    # An ordinary user's own read-only header is refused alike.
    cant_open("a read-only header as another user: the open fails", "arch.h",
              files={"arch.h": OLD}, setup=setups(chmod("arch.h", 0o444), as_root_only(
                  owned_by_nobody), as_root_only(nobody_dir)),
              preexec=as_nobody, skip=NOBODY_SKIP, after={"arch.h": OLD},
              check=nothing_created("arch.h")),
    # Only the calls on the directory (the move) and on the header (the
    # copy's writes, made at its close) meet the faults.
    in_place("arch.h", hg(
        "move refused, the in-place copy's close fails: the run fails", ["arch.h"],
        files={"arch.h": OLD},
        strace=inject("/^rename(at2?)?$:error=EXDEV", "/^writev?$:error=EIO") + [
            "-P", "@", "-P", "@/arch.h"],
        status=1, stderr=cant_write("arch.h"), after={"arch.h": b""},
        check=nothing_created("arch.h"))),
]


# --- every signal whose default ends the run, where the new file has a name;
# process 1 of a PID namespace; set-ID bits as an ordinary user

ENDING = ["SIGHUP", "SIGINT", "SIGQUIT", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGUSR1", "SIGUSR2",
          "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGXCPU", "SIGVTALRM", "SIGPROF", "SIGIO", "SIGPWR",
          "SIGSYS"]
# qemu-user leaves these open in its helper threads, for its own faults: sent
# while strace holds the program's thread, one reaches such a thread, and
# qemu crashes there.
FAULTS = ["SIGILL", "SIGFPE", "SIGSEGV"]
FAULTS_ALONE = ("SIGILL, SIGFPE and SIGSEGV sent while strace holds the program can reach a "
                "helper thread of the emulator's, which takes them for its own faults")
REAL_TIME = ["SIGRTMIN", "SIGRTMAX"]
REAL_TIME_ALONE = "the emulator numbers the real-time signals its own way"
# hostgauge ignores these itself: a write error instead.
IGNORED_BY_RUN = ["SIGPIPE", "SIGXFSZ"]


def program_signal(name):
    """The number of the signal name in the program's C library: musl keeps
    32 to 34 for itself, and its SIGRTMIN is 35."""
    if name == "SIGRTMIN" and MUSL:
        return 35
    return int(getattr(signal, name))


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def ignoring(names):
    """preexec: the signals of names ignored, and no core file."""
    def preexec():
        no_core()
        for n in names:
            signal.signal(getattr(signal, n), signal.SIG_IGN)
    return preexec


def child_of(pid):
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        return int(f.read().split()[0])


def signalled_once(res, sig, preexec):
    """One run under the row's strace, sent sig by number once its new file
    has a name: its status and what it left beside the header."""
    p = subprocess.Popen(res.command + [b"arch.h"], cwd=res.dir, env=res.env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, preexec_fn=preexec)
    deadline = time.monotonic() + 20
    while not [n for n in os.listdir(res.dir) if n.startswith(".hg-")]:
        if time.monotonic() > deadline or p.poll() is not None:
            p.kill()
            p.wait()
            return None, None
        time.sleep(0.001)
    os.kill(child_of(p.pid), sig)
    return p.wait(), sorted(entries(res.dir) - {"arch.h"})


def named_runs_ended(names, ignored=()):
    """check: a run sent any of names while its new file has a name removes
    the name and ends by that signal; one sent a signal of ignored, which it
    was started with ignored or ignores itself, goes on and replaces the
    header."""
    def check(res):
        if b"valgrind" in {os.path.basename(a) for a in res.command}:
            raise Skipped("valgrind takes some of these signals for itself, and may hang on "
                          "them under strace; every other build runs this row")
        for name in list(names) + list(ignored):
            if not hasattr(signal, name):
                continue
            sig = program_signal(name)
            kept = name in ignored
            was = os.stat(os.path.join(res.dir, "arch.h")).st_ino
            started = [n for n in ignored if n not in IGNORED_BY_RUN]
            status, left = signalled_once(res, sig, ignoring(started) if kept else no_core)
            if status is None:
                return "no new file with a name came up for %s" % name
            want = 0 if kept else -sig
            if left or status != want:
                return "a run sent %s: status %d, expected %d, left %s" % (name, status, want, left)
            if kept and os.stat(os.path.join(res.dir, "arch.h")).st_ino == was:
                return "a run that ignored %s did not replace the header" % name
            msg = header_at("arch.h")(res) if kept else None
            if msg:
                return msg
        return None
    return check


def _pid_one_prefix():
    """The command that starts a program as process 1 of a PID namespace
    (with a user namespace of its own where the tests are not root), or why
    there is none."""
    prefix = ["unshare", "-pf", "--mount-proc"] if os.geteuid() == 0 else [
        "unshare", "-rpf", "--mount-proc"]
    why = _tool_skip(*prefix, "true") or _tool_skip("strace", "-qqq", "-o", "/dev/null", "true")
    return (None, why) if why else ([a.encode() for a in prefix], None)


PID_ONE, PID_ONE_SKIP = _pid_one_prefix()
# The new file there without a name, and the signals let through, for the
# whole wait in the copy of the old header's attributes.
PID_ONE_SLOW = ["-f", "-e", "inject=flistxattr:delay_enter=1500000:when=1"]


def pid_one_terminated(res):
    """check: a run as process 1, sent SIGTERM while its new file is there
    (without a name where the file system makes such files), ends with
    status 1 and leaves the old header."""
    path = os.path.join(res.dir, "arch.h")
    with open(path, "wb") as f:
        f.write(OLD)
    cmd = [b"strace", b"-qqq", b"-o", b"/dev/null"] + [a.encode() for a in PID_ONE_SLOW] + [
        b"--"] + PID_ONE + res.command + [b"arch.h"]
    p = subprocess.Popen(cmd, cwd=res.dir, env=res.env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 20
    while not unnamed_in(os.path.realpath(res.dir)) and not [
            n for n in os.listdir(res.dir) if n.startswith(".hg-")]:
        if time.monotonic() > deadline or p.poll() is not None:
            p.kill()
            p.communicate()
            return "no new file came up"
        time.sleep(0.001)
    os.kill(child_of(child_of(p.pid)), signal.SIGTERM)  # strace, unshare, the run
    _, err = p.communicate()
    with open(path, "rb") as f:
        got = f.read()
    if p.returncode != 1 or got != OLD:
        return "process 1 sent SIGTERM: status %d, %r, the header %s" % (
            p.returncode, err, "kept" if got == OLD else "replaced")
    return nothing_created("arch.h")(res)


def ordinary_user_owns(d):
    """setup: the scratch directory and arch.h nobody's where the tests run
    as root, so that the row's run as nobody is an ordinary user's own run;
    elsewhere they are the user's own already."""
    if os.geteuid() == 0:
        nobody_dir(d)
        owned_by_nobody(d)


# As NAMED_SLOW, the name there for a shorter while: a signal is sent as soon
# as it comes up.
NAMED_BRIEF = inject("openat:error=EOPNOTSUPP:when=1", "flistxattr:delay_enter=300000:when=1") + [
    "-P", "@", "-P", "@/arch.h"]
# A sanitizer's own handlers of the fault signals are off, so that the run
# meets them as a plain build does.
PLAIN_FAULTS = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") +
                ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0"}


ROWS += [
    *[hg("signals that end a run remove a named new file%s" % part, ["arch.h"],
         files={"arch.h": OLD}, strace=NAMED_BRIEF, alone=alone, env=PLAIN_FAULTS,
         check=checks(header_at("arch.h"), nothing_created("arch.h"), named_runs_ended(names)))
      for part, names, alone in [("", ENDING, None),
                                 (": SIGILL, SIGFPE, SIGSEGV", FAULTS, FAULTS_ALONE),
                                 (": the C library's real-time range", REAL_TIME,
                                  REAL_TIME_ALONE)]],
    hg("signals started ignored or ignored by the run stay ignored", ["arch.h"],
       files={"arch.h": OLD}, strace=NAMED_BRIEF,
       check=checks(header_at("arch.h"), nothing_created("arch.h"),
                    named_runs_ended([], ["SIGQUIT", "SIGUSR1", "SIGTERM"] + IGNORED_BY_RUN))),
    hg("as process 1, SIGTERM ends the run with status 1 and the old header", ["arch.h"],
       skip=PID_ONE_SKIP, check=checks(header_at("arch.h"), pid_one_terminated)),
    *[hg("set-ID mode %o kept as an ordinary user" % mode, ["arch.h"], files={"arch.h": OLD},
         setup=setups(ordinary_user_owns, chmod("arch.h", mode)), preexec=as_nobody,
         skip=NOBODY_SKIP, check=checks(header_at("arch.h"), mode_is("arch.h", mode),
                                        nothing_created("arch.h")))
      for mode in (0o4755, 0o2755, 0o6750)],
]

# Under wine a Unix symbolic link looks like the file it leads to: the
# Windows build writes through it in place all the same, the link kept.
ROWS += [
    hg("Windows: %s written through, the link kept" % name, [arg], hosts={"windows"},
       files={"real/arch.h": OLD}, setup=links(targets),
       check=checks(links_kept(targets), header_at("real/arch.h", b"\r\n"),
                    nothing_created(*entries_of(targets, {}, "real/arch.h"))))
    for name, arg, targets in [
        ("a symbolic link", "lnk.h", {"lnk.h": "real/arch.h"}),
        ("a chain of links to a file of the same name", "inc/arch.h",
         {"inc/arch.h": "../links/h", "links/h": "../real/arch.h"})]]
