"""Helpers for the rows of the black-box tables (tests/blackbox.py).

Tables import this module from the runner's directory:
    from rows import r, POSIX, nothing_created
"""
import functools
import os
import random
import re
import shutil
import subprocess


@functools.lru_cache(maxsize=None)
def strace_skip():
    """Why strace cannot run a program here, or None."""
    if shutil.which("strace") is None:
        return "strace is not installed"
    p = subprocess.run(["strace", "-qqq", "-o", "/dev/null", "--", "true"], capture_output=True)
    if p.returncode != 0:
        return "strace cannot trace here: %s" % p.stderr.decode(errors="replace").strip()
    return None


def traced_env(env):
    """env for a program run under strace: LeakSanitizer cannot work under
    ptrace, so it is turned off (the other rows look for leaks)."""
    return dict(env, ASAN_OPTIONS=env.get("ASAN_OPTIONS", "") + ":detect_leaks=0")


class Skipped(Exception):
    """Raised by a row's check when the row cannot run here; the runner
    reports it as skipped."""

# Rows that need what only a POSIX host gives: closed descriptors, /dev files,
# directories read as files, command lines longer than Windows allows. WASI
# counts as one; the rows it cannot hold are in tests/targets/wasi_skips.py.
POSIX = {"linux", "wasi"}


def tellit_constant(header, name):
    """A size that tellit sets once, as `name = std::size_t{N} << K;` in
    tellit/header, read from there so that no test keeps a copy of it."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tellit", header)
    with open(path) as f:
        m = re.search(name + r" = std::size_t\{(\d+)\} << (\d+);", f.read())
    assert m, "no %s in %s" % (name, path)
    return int(m.group(1)) << int(m.group(2))


# The bytes tellit reads a line file by.
LINE_BLOCK = tellit_constant("line_reader.h", "read_block")


def tellit_count(header, name):
    """A count that tellit sets once, as `name = N;` in tellit/header."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tellit", header)
    with open(path) as f:
        m = re.search(r"\b" + name + r" = (\d+);", f.read())
    assert m, "no %s in %s" % (name, path)
    return int(m.group(1))


# The most bytes of a line, its newline included, that one line item takes:
# the standard read-a-line's limit for a buffer of 1000 bytes.
ITEM_BYTES = tellit_count("line_scan.h", "item_bytes")


def line_items(data):
    """The items of a line source: reads of at most ITEM_BYTES bytes through
    the first newline, the newline removed, each item ending at its first
    NUL."""
    out = []
    while data:
        nl = data.find(b"\n", 0, ITEM_BYTES)
        n = nl + 1 if nl >= 0 else min(ITEM_BYTES, len(data))
        line, data = data[:n], data[n:]
        if line.endswith(b"\n"):
            line = line[:-1]
        out.append(line.split(b"\0")[0])
    return out

# The longest single argument the kernel passes: MAX_ARG_STRLEN is 32 pages,
# and it counts the terminating NUL.
LONGEST_ARG = 32 * os.sysconf("SC_PAGE_SIZE") - 1


def arg_budget():
    """Bytes left for arguments: ARG_MAX less the environment, the pointer
    arrays and room for a wrapper's own arguments (a memory checker)."""
    env = sum(len(k) + len(v) + 2 + 8 for k, v in os.environ.items()) + 64
    return os.sysconf("SC_ARG_MAX") - env - 64 * 1024


# How many one-character arguments fit in one command line.
MANY_ARGS = arg_budget() // (len("a") + 1 + 8)


# tellit copies a file through the streams by blocks of this many bytes.
COPY_BLOCK = tellit_constant("emitter.h", "block_size")
_NOT_TEXT = bytes.maketrans(b"\r\x1a", b"rz")


def copy_bytes(n):
    """n random bytes, the same for the same n: every value but CR and 0x1A,
    which text reading on Windows changes."""
    return random.Random(n).randbytes(n).translate(_NOT_TEXT)


def r(name, args, stdout=b"\n", **kw):
    """A row: the program's arguments, its standard output (by default the
    final newline alone) and any further keys of the row."""
    row = {"name": name, "args": args, "stdout": stdout}
    row.update(kw)
    return row


def entries(top):
    """Every name below top, as paths relative to it, directories included."""
    names = set()
    for root, dirs, files in os.walk(top):
        rel = os.path.relpath(root, top)
        names.update(os.path.normpath(os.path.join(rel, n)) for n in dirs + files)
    return names


def nothing_created(*keep):
    """check: the scratch directory holds nothing but the names in keep, in
    subdirectories too ("inc", "inc/arch.h")."""
    def check(res):
        left = sorted(entries(res.dir) - set(keep))
        return "files created: %s" % left if left else None
    return check


def through_dev(row, name):
    """row, reaching the machine's /dev/NAME as dev/NAME of its scratch
    directory: a link there of the same text as /dev/NAME (on Linux
    /proc/self/fd/1 for stdout, /proc/self/fd for fd), or to /dev/NAME where
    that is no link. A program that replaces the path it is given replaces
    only that link, never the machine's own. After the run the link must
    still be there as it was; it is taken away before the row's own check."""
    machine = "/dev/" + name
    text = os.readlink(machine) if os.path.islink(machine) else machine
    setup, check = row.get("setup"), row.get("check")

    def make(d):
        os.makedirs(os.path.join(d, "dev"), exist_ok=True)
        os.symlink(text, os.path.join(d, "dev", name))
        return setup(d) if setup else None

    def look(res):
        link = os.path.join(res.dir, "dev", name)
        if not os.path.islink(link) or os.readlink(link) != text:
            return "the scratch directory's link dev/%s to %s was replaced" % (name, text)
        os.unlink(link)
        left = os.listdir(os.path.dirname(link))
        if left:
            return "files created beside the link dev/%s: %s" % (name, sorted(left))
        os.rmdir(os.path.dirname(link))
        return check(res) if check else None
    return dict(row, setup=make, check=look)
