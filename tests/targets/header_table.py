"""hostgauge's header on the target named by TELLGAUGE_TARGET (set by the
build): the layout of tests/arch_header.py with the values machines.py
states for the target put in. Those come from each target's ABI and
processor manuals, never from running the probes. The two cache lines are
measured, and under emulation their timings mean nothing: they are checked
for their form only."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import machines  # noqa: E402
from arch_header import header_at  # noqa: E402

TARGET = os.environ.get("TELLGAUGE_TARGET", "")
if TARGET not in machines.TARGETS:
    raise SystemExit("no machine values for target %r; known: %s"
                     % (TARGET, " ".join(machines.TARGETS)))
ROWS = [{"name": "header on " + TARGET, "args": ["arch.h"], "stdout": b"",
         "check": header_at("arch.h", machines.line_end(TARGET), machines.values(TARGET))}]
