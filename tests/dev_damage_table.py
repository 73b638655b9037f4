"""A row that replaces /dev/stdout with a regular file, as a faulty program
could: the runner must fail the run once the table is done. Run only by
tests/private_dev.sh, in a mount namespace whose /dev is a tmpfs of its own
(marked by /dev/.private): elsewhere the row refuses to run."""
import os

MARK = "/dev/.private"


def replace_stdout(d):
    if not os.path.exists(MARK):
        raise RuntimeError("%s is missing: this /dev is the machine's own" % MARK)
    os.unlink("/dev/stdout")
    with open("/dev/stdout", "wb") as f:
        f.write(b"/* a header */\n")


ROWS = [
    {"name": "/dev/stdout replaced", "args": ["-n"], "stdout": b"", "setup": replace_stdout},
]
