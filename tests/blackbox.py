#!/usr/bin/env python3
"""Runs a table of black-box cases against a built program.

Usage: blackbox.py --program PATH [--program PATH ...] [--emulator CMD]
                   [--host linux|windows] [--timeout S] [--stack-kib N]
                   [--only NAME] TABLE.py [TABLE.py ...]

A table is a Python file that defines ROWS, a list of dicts. Keys of a row:

  name      short unique label (required)
  program   which --program runs the row, by its file name without .exe;
            default the first
  args      list of arguments (str or bytes), after the program name
  stdin     bytes fed to standard input; None closes it; default b""
  stdout_to "pipe" (default), "full" (/dev/full), "closed", "broken"
            (a pipe whose reader has already gone), or "socket" (one end of
            a socket pair, whose other end the runner reads)
  files     {path: bytes} created in the scratch directory before the run
  dirs      [path] directories created before the run
  setup     callable(scratch_dir) run before the program, for odd fixtures;
            a callable it returns is called when the row is done
  preexec   callable() run in the child just before the program starts
            (a umask, a resource limit, another user)
  env       {name: str or None} for this run, over TZ=UTC and LC_ALL=C;
            None removes the name
  stdout    expected standard output bytes (checked when stdout_to is "pipe"
            or "socket")
  stderr    expected standard error bytes; default b"" (silence)
  status    expected exit status; default 0
  after     {path: bytes or None}: file contents after the run; None = absent
  check     callable(result) -> None or an error text, for what bytes
            alone cannot state (the clock); result has .stdout .stderr
            .status .before .after (epoch seconds around the run) .dir,
            and .command and .env, which start the program as the row did;
            it may raise rows.Skipped(why) when the row cannot run here
  alone     True: the row limits the program's own process (descriptors,
            preloaded libraries), so it is skipped behind an emulator or a
            memory checker, which would meet the limit itself; or a text
            saying why the row's signals reach only the program itself
  strace    list of strace options (fault injection, -e inject=...), "@" in
            them standing for the scratch directory's real path: the program runs under
            strace, which says nothing itself; the row is skipped where
            strace is missing or cannot trace
  hosts     set of hosts the row runs on; default every host
  overrides {host: {key: value}} replacing keys of the row on that host
  skip      None, or why the row cannot run here: it is reported, not run
  as_root   True: the row needs root (a mount, a process namespace); run
            by an ordinary user it runs whole, its setup and checks too, as
            root of a user and mount namespace of its own (unshare -rm),
            where the system allows one, and is skipped where it does not

A host may list rows of a table that cannot hold there, with the reason, in
tests/targets/HOST_skips.py (SKIPS: {table file name: {row name: reason}});
they are reported skipped, and a name the table lacks fails the run.

A row with any other key is an error, so that a misspelled key cannot pass
unseen.

No row may change the machine's /dev: rows reach /dev/stdout and the like
through links in their scratch directory (rows.through_dev). After each table
the runner checks that /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd and
/dev/null are what they were when it started (on Linux: what Linux makes
them), and fails the run if not.

Each row runs in an empty scratch directory that is its working directory,
with TZ=UTC and LC_ALL=C, and the row's env on top. The program runs through
the emulator prefix when one is given, so the same tables serve other
architectures.

--stack-kib N (POSIX, no emulator) runs the program with a stack limit that
leaves its own frames N KiB: N KiB plus the pages that exec fills with the
arguments and the environment. Linux passes more than 128 KiB of those only
under a limit of four times their size, so a row that needs that is skipped,
and the runner says so.
"""
import argparse
import contextlib
import functools
import os
import re
import resource
import runpy
import shlex
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import types

# Tables import their shared helpers (rows, arch_header, text_streams) from
# the runner's own directory, wherever the runner is started from.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rows import Skipped, strace_skip, traced_env  # noqa: E402

KEYS = {"name", "program", "args", "stdin", "stdout_to", "files", "dirs", "setup", "preexec",
        "env", "stdout", "stderr", "status", "after", "check", "hosts", "overrides", "skip",
        "alone", "strace", "as_root"}


def _arg(a):
    return a if isinstance(a, bytes) else a.encode()


def _show(b, limit=200):
    if b is None:
        return "None"
    r = repr(b)
    return r if len(r) <= limit else r[:limit] + "... (%d bytes)" % len(b)


PAGE = os.sysconf("SC_PAGE_SIZE")


def exec_bytes(cmd, env):
    """What exec puts on the new stack: the strings, their pointers and the
    auxiliary vector (a page is room enough for it)."""
    strings = sum(len(a) + 1 for a in cmd)
    strings += sum(len(_arg(k)) + len(_arg(v)) + 2 for k, v in env.items())
    pointers = 8 * (len(cmd) + len(env) + 2)
    return strings + pointers + PAGE


def unknown_keys(row):
    keys = set(row) - KEYS
    for over in row.get("overrides", {}).values():
        keys |= set(over) - KEYS
    return sorted(keys)


def run_row(row, prog, emulator, timeout, stack_kib=None):
    with tempfile.TemporaryDirectory(prefix="bb-") as d, contextlib.ExitStack() as done:
        for sub in row.get("dirs", []):
            os.makedirs(os.path.join(d, sub), exist_ok=True)
        for path, data in row.get("files", {}).items():
            full = os.path.join(d, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        if "setup" in row:
            undo = row["setup"](d)
            if undo:
                done.callback(undo)

        env = dict(os.environ, TZ="UTC", LC_ALL="C")
        for name, value in row.get("env", {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        if row.get("alone") and emulator:
            why = row["alone"] if isinstance(row["alone"], str) else "the row limits the program alone"
            raise Skipped("%s, and %s runs in front of it" % (why, os.path.basename(emulator[0])))
        command = [_arg(a) for a in emulator] + [_arg(prog)]
        if "strace" in row:
            if strace_skip():
                raise Skipped(strace_skip())
            env = traced_env(env)
            command = [b"strace", b"-qqq", b"-o", b"/dev/null"] + [
                _arg(a.replace("@", os.path.realpath(d))) for a in row["strace"]] + [b"--"] + command
        cmd = command + [_arg(a) for a in row.get("args", [])]
        stdin_data = row.get("stdin", b"")
        target = row.get("stdout_to", "pipe")

        stack = None
        if stack_kib is not None:
            used = exec_bytes(cmd, env)
            stack = stack_kib * 1024 + (used + PAGE - 1) // PAGE * PAGE
            if used > 128 * 1024 and used > stack // 4:
                raise Skipped("exec passes %d KiB of arguments only under a stack limit of "
                              "%d KiB" % (used // 1024, 4 * used // 1024))

        closers = []
        received = []
        if target == "pipe":
            stdout_arg = subprocess.PIPE
        elif target == "socket":
            ours, stdout_arg = socket.socketpair()
            closers.append(stdout_arg)

            def receive():
                with ours:
                    while True:
                        data = ours.recv(1 << 16)
                        if not data:
                            return
                        received.append(data)
            # Read as the run writes, so that a full socket buffer cannot
            # stall it; the end comes once the run's copies are closed too.
            reader = threading.Thread(target=receive, daemon=True)
            reader.start()
        elif target == "full":
            stdout_arg = open("/dev/full", "wb")
            closers.append(stdout_arg)
        elif target == "broken":
            rd, wr = os.pipe()
            os.close(rd)
            stdout_arg = os.fdopen(wr, "wb")
            closers.append(stdout_arg)
        elif target == "closed":
            stdout_arg = None
        else:
            raise ValueError("stdout_to: " + target)

        def preexec():
            if stack is not None:
                resource.setrlimit(resource.RLIMIT_STACK, (stack, stack))
            if stdin_data is None:
                os.close(0)
            if target == "closed":
                os.close(1)
            if "preexec" in row:
                row["preexec"]()

        before = time.time()
        try:
            p = subprocess.run(cmd, input=stdin_data if stdin_data is not None else None,
                               stdin=None if stdin_data is not None else subprocess.DEVNULL,
                               stdout=stdout_arg, stderr=subprocess.PIPE, cwd=d, env=env,
                               timeout=timeout, preexec_fn=preexec)
        except subprocess.TimeoutExpired:
            return ["timed out after %ss" % timeout]
        finally:
            for c in closers:
                c.close()
        after = time.time()
        stdout = p.stdout
        if "strace" in row:
            # strace's own note on a -P path that is a link, such as /proc/self/fd
            p.stderr = re.sub(rb"(?m)^strace: Requested path .* resolved into .*\n", b"", p.stderr)
        if target == "socket":
            reader.join(timeout)
            stdout = b"".join(received)

        errors = []
        want_status = row.get("status", 0)
        if p.returncode != want_status:
            errors.append("status %d, expected %d" % (p.returncode, want_status))
        if target in ("pipe", "socket") and "stdout" in row and stdout != row["stdout"]:
            errors.append("stdout %s\n      expected %s" % (_show(stdout), _show(row["stdout"])))
        want_err = row.get("stderr", b"")
        if want_err is not None and p.stderr != want_err:
            errors.append("stderr %s\n      expected %s" % (_show(p.stderr), _show(want_err)))
        for path, want in row.get("after", {}).items():
            full = os.path.join(d, path)
            if want is None:
                if os.path.lexists(full):
                    errors.append("file %s exists, expected absent" % path)
                continue
            if not os.path.isfile(full):
                errors.append("file %s missing" % path)
                continue
            with open(full, "rb") as f:
                got = f.read()
            if got != want:
                errors.append("file %s holds %s\n      expected %s" % (path, _show(got), _show(want)))
        if "check" in row:
            res = types.SimpleNamespace(stdout=stdout, stderr=p.stderr, status=p.returncode,
                                        before=before, after=after, dir=d, command=command,
                                        env=env)
            msg = row["check"](res)
            if msg:
                errors.append(msg)
        return errors


# The names of the machine's /dev that programs reach for standard streams,
# and what Linux makes them.
DEV_NAMES = ("stdin", "stdout", "stderr", "fd", "null")
LINUX_DEV = {"stdin": ("link", "/proc/self/fd/0"), "stdout": ("link", "/proc/self/fd/1"),
             "stderr": ("link", "/proc/self/fd/2"), "fd": ("link", "/proc/self/fd"),
             "null": ("character device", 1, 3)}
RESTORE = {"link": "rm -f {path} && ln -s {1} {path}",
           "character device": "rm -f {path} && mknod -m 666 {path} c {1} {2}"}


def dev_state(root="/dev"):
    """What each of DEV_NAMES in root is: a link and its text, a device and
    its numbers, or another kind of file."""
    state = {}
    for name in DEV_NAMES:
        path = os.path.join(root, name)
        try:
            st = os.lstat(path)
        except OSError as e:
            state[name] = ("missing", e.strerror)
            continue
        if stat.S_ISLNK(st.st_mode):
            state[name] = ("link", os.readlink(path))
        elif stat.S_ISCHR(st.st_mode):
            state[name] = ("character device", os.major(st.st_rdev), os.minor(st.st_rdev))
        elif stat.S_ISREG(st.st_mode):
            state[name] = ("regular file",)
        else:
            state[name] = ("file of type %o" % stat.S_IFMT(st.st_mode),)
    return state


def dev_damage(want, root="/dev"):
    """Lines telling how each of DEV_NAMES in root differs from want (a
    dev_state) and how to mend it, or none."""
    lines = []
    now = dev_state(root)
    for name in DEV_NAMES:
        if now[name] != want[name]:
            path = os.path.join(root, name)
            lines.append("%s is %s, expected %s" % (path, now[name], want[name]))
            if want[name][0] in RESTORE:
                lines.append("  as root: " + RESTORE[want[name][0]].format(*want[name], path=path))
    return lines


def report_dev_damage(lines, when):
    if lines:
        print("FAIL the machine's /dev %s (every later run on this machine may fail):" % when)
        for line in lines:
            print("    " + line)
    return bool(lines)


@functools.lru_cache(maxsize=None)
def namespace_skip():
    """Why an ordinary user cannot make a user and mount namespace here, or None."""
    if shutil.which("unshare") is None:
        return "unshare is not installed"
    p = subprocess.run(["unshare", "-rm", "true"], capture_output=True)
    if p.returncode != 0:
        return "unshare -rm fails here: %s" % p.stderr.decode(errors="replace").strip()
    return None


def run_in_namespace(row, table, opts):
    """Runs the row by a runner of its own as root of a new user and mount
    namespace: None when it passed, else ("skip", why) or ("fail", lines)."""
    why = namespace_skip()
    if why:
        return "skip", "the row needs root, and %s" % why
    cmd = ["unshare", "-rm", sys.executable, os.path.abspath(__file__), "--host", opts.host,
           "--timeout", str(opts.timeout), "--emulator", opts.emulator, "--only", row["name"]]
    for path in opts.program:
        cmd += ["--program", path]
    if opts.stack_kib is not None:
        cmd += ["--stack-kib", str(opts.stack_kib)]
    p = subprocess.run(cmd + [table], stdin=subprocess.DEVNULL, capture_output=True)
    out = p.stdout.decode(errors="replace").splitlines()
    skipped = "SKIP %s: " % row["name"]
    for line in out:
        if line.startswith(skipped):
            return "skip", line[len(skipped):] + " (as root of a user namespace)"
    if p.returncode == 0:
        return None
    return "fail", [line for line in out if not re.match(r"\d+ of \d+ rows passed", line)] + (
        p.stderr.decode(errors="replace").splitlines())


def host_skips(host, table):
    """The rows of table that host lists as unable to hold there, with why."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "targets", host + "_skips.py")
    if not os.path.exists(path):
        return {}
    return runpy.run_path(path)["SKIPS"].get(os.path.basename(table), {})


def rows_for_host(rows, host):
    for row in rows:
        if host not in row.get("hosts", {host}):
            continue
        row = dict(row)
        row.update(row.get("overrides", {}).get(host, {}))
        yield row


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True, action="append")
    ap.add_argument("--emulator", default="")
    ap.add_argument("--host", default=os.environ.get("TEST_HOST", "linux"))
    ap.add_argument("--timeout", type=float, default=float(os.environ.get("TEST_TIMEOUT", "20")))
    ap.add_argument("--stack-kib", type=int)
    ap.add_argument("--only")
    ap.add_argument("tables", nargs="+")
    opts = ap.parse_args()

    programs = {}
    for path in opts.program:
        name = os.path.basename(path)
        programs[name[:-4] if name.endswith(".exe") else name] = os.path.abspath(path)
    first = next(iter(programs))
    # An empty --emulator (as the build passes for native tests) leaves room
    # for TEST_EMULATOR from the environment.
    emulator = shlex.split(opts.emulator or os.environ.get("TEST_EMULATOR", ""))
    if opts.stack_kib is not None and emulator:
        ap.error("--stack-kib limits the program itself, not an emulator")
    failed = total = 0
    seen = set()
    dev = dev_state()
    if sys.platform.startswith("linux") and report_dev_damage(
            dev_damage(LINUX_DEV), "was damaged before this run"):
        return 1
    for table in opts.tables:
        rows = runpy.run_path(table)["ROWS"]
        # Checked on every row, whichever hosts it runs on; such a row does
        # not run.
        misspelled = set()
        for row in rows:
            if unknown_keys(row):
                print("FAIL %s: unknown keys %s" % (row.get("name"), ", ".join(unknown_keys(row))))
                misspelled.add(row.get("name"))
                failed += 1
                total += 1
        skips = host_skips(opts.host, table)
        for name in sorted(set(skips) - {row.get("name") for row in rows}):
            print("FAIL %s: listed as skipped on %s, but %s has no such row"
                  % (name, opts.host, os.path.basename(table)))
            failed += 1
            total += 1
        for row in rows_for_host(rows, opts.host):
            name = row["name"]
            if name in seen:
                print("duplicate row name: %s" % name)
                failed += 1
            seen.add(name)
            if name in misspelled or (opts.only and opts.only != name):
                continue
            if row.get("skip") or name in skips:
                print("SKIP %s: %s" % (name, row.get("skip") or skips[name]))
                continue
            program = row.get("program", first)
            if row.get("as_root") and os.geteuid() != 0:
                outcome = run_in_namespace(row, table, opts)
                if outcome and outcome[0] == "skip":
                    print("SKIP %s: %s" % (name, outcome[1]))
                    continue
                total += 1
                if outcome:
                    failed += 1
                    print("FAIL %s  args=%s (as root of a user namespace)" % (name, row.get("args", [])))
                    for line in outcome[1]:
                        print("    " + line)
                continue
            try:
                errors = (run_row(row, programs[program], emulator, opts.timeout,
                                  opts.stack_kib)
                          if program in programs else ["no --program for %s" % program])
            except Skipped as why:
                print("SKIP %s: %s" % (name, why))
                continue
            total += 1
            if errors:
                failed += 1
                print("FAIL %s  args=%s" % (name, row.get("args", [])))
                for e in errors:
                    print("    " + e)
        if report_dev_damage(dev_damage(dev), "changed while %s ran" % os.path.basename(table)):
            failed += 1
            total += 1
            dev = dev_state()
    print("%d of %d rows passed (%s)" % (total - failed, total, ", ".join(programs)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
