"""Hostile conditions for hostgauge, run by tests/blackbox.py: huge and many
arguments, paths that cannot be created, standard streams closed or full.

The header is checked against its layout (arch_header).
"""
import os

from arch_header import header_alone, header_at, open_failure
from rows import LONGEST_ARG, MANY_ARGS, POSIX, nothing_created


ROWS = [
    open_failure("longest argument as the path", [b"p" * LONGEST_ARG], b"p" * LONGEST_ARG,
                 check=nothing_created(), hosts=POSIX),
    open_failure("a name past NAME_MAX", [b"n" * 256], b"n" * 256, check=nothing_created(),
                 hosts=POSIX),
    open_failure("path through a regular file", ["file/x"], b"file/x",
                 files={"file": b"keep\n"}, after={"file": b"keep\n"}, hosts=POSIX),
    {"name": "as many arguments as the system allows", "args": ["arch.h"] + ["x"] * MANY_ARGS,
     "stdout": b"", "check": header_alone(), "hosts": POSIX},
    {"name": "closed stdin", "args": ["arch.h"], "stdin": None, "stdout": b"",
     "check": header_at("arch.h"), "hosts": POSIX},
    {"name": "closed stdin and stdout: the header takes descriptor 0", "args": ["arch.h"],
     "stdin": None, "stdout_to": "closed", "check": header_alone(), "hosts": POSIX},
    {"name": "closed stdout: the header takes descriptor 1", "args": ["arch.h"],
     "stdout_to": "closed", "check": header_alone(), "hosts": POSIX},
    {"name": "full stdout", "args": ["arch.h"], "stdout_to": "full", "check": header_alone(),
     "hosts": POSIX},
    open_failure("closed stdout, the open failure is still reported", ["nodir/arch.h"],
                 b"nodir/arch.h", stdout_to="closed", check=nothing_created(), hosts=POSIX),
]
