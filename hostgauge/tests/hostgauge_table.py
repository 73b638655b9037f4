"""Black-box rows for hostgauge: the header's layout line by line (as
tests/arch_header.py gives it), the open failures, replacing an existing
file, ignoring further arguments, the null device, and a write error on the
header.

Values that the build or the machine decides are checked for their range and
for their agreement with one another; every other byte is fixed.
"""
import glob
import os
import stat

from arch_header import header_alone, header_at, open_failure
from rows import POSIX, nothing_created


def directory_left_empty(res):
    inc = os.path.join(res.dir, "inc")
    return None if os.path.isdir(inc) and not os.listdir(inc) else "the directory inc was changed"


# Text streams on Windows end every line with a carriage return too.
CRLF = {"windows": {"check": header_at("arch.h", b"\r\n")}}


def null_device_kept(res):
    """/dev/null is still the device, with nothing made beside it."""
    if not stat.S_ISCHR(os.stat("/dev/null").st_mode):
        return "/dev/null is no longer a character device"
    left = glob.glob("/dev/.hg-*")
    return "files beside /dev/null: %s" % left if left else nothing_created()(res)


ROWS = [
    {"name": "layout", "args": ["arch.h"], "stdout": b"",
     "check": header_at("arch.h"), "overrides": CRLF},
    {"name": "relative path in a directory", "args": ["inc/arch.h"], "dirs": ["inc"], "stdout": b"",
     "check": header_at("inc/arch.h"),
     "overrides": {"windows": {"check": header_at("inc/arch.h", b"\r\n")}}},
    {"name": "existing file replaced, nothing left beside it", "args": ["arch.h"], "stdout": b"",
     "files": {"arch.h": b"#define OLD 1\n" * 400},
     "check": header_alone(), "overrides": {"windows": {"check": header_alone(b"\r\n")}}},
    {"name": "second argument ignored", "args": ["arch.h", "other.h"], "stdout": b"",
     "files": {"other.h": b"keep me\n"}, "after": {"other.h": b"keep me\n"},
     "check": header_at("arch.h"), "overrides": CRLF},
    {"name": "second argument not created", "args": ["arch.h", "other.h"], "stdout": b"",
     "after": {"other.h": None}, "check": header_at("arch.h"), "overrides": CRLF},
    open_failure("missing directory", ["nodir/arch.h"], b"nodir/arch.h", check=nothing_created()),
    open_failure("path is a directory", ["inc"], b"inc", dirs=["inc"], check=directory_left_empty),
    open_failure("no argument", [], b"(null)", check=nothing_created()),
    open_failure("empty first argument", ["", "arch.h"], b"", check=nothing_created()),
    # A device is written in place: no new file beside it, nothing moved over it.
    {"name": "null device", "args": ["/dev/null"], "stdout": b"", "check": null_device_kept,
     "overrides": {"windows": {"args": ["NUL"], "check": nothing_created()}}},
    {"name": "write error on the header", "args": ["/dev/full"], "stdout": b"", "status": 1,
     "stderr": b"hostgauge: can't write /dev/full\n", "hosts": POSIX},
]
