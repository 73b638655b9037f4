"""hostgauge's header on the target named by TELLGAUGE_TARGET (set by the
build), checked against what machines.py states for it."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import machines  # noqa: E402
from header_expect import header_rows  # noqa: E402

TARGET = os.environ.get("TELLGAUGE_TARGET", "")
if TARGET not in machines.TARGETS:
    raise SystemExit("no machine values for target %r; known: %s"
                     % (TARGET, " ".join(machines.TARGETS)))
ROWS = header_rows(TARGET, machines.values(TARGET), machines.line_end(TARGET))
