#!/usr/bin/env bash
# Instructions that tellit and the best programs execute for the rows of
# speed.sh, counted by valgrind's callgrind (every instruction in user space,
# the loader's included), printed per line of input for the line rows, per
# KiB of input for the copies and per start for the starts. The inputs are
# speed.sh's (inputs.py), made in a scratch directory; output goes to
# /dev/null. Counts do not move with the machine's load, so they compare
# builds where timings are too noisy.
#
# Usage: bash bench/instructions.sh [BUILD_DIR]
#   default build/default; SPEED_TELLIT=PATH counts another tellit program,
#   SPEED_STATIC=PATH the fully static one (default build/static/tellit/tellit,
#   no row where there is none), as speed.sh takes them. Needs valgrind, and
#   what speed.sh needs to build the best programs (into BUILD_DIR/bench).
#   A few minutes: callgrind runs each program some 50 times slower.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/default}" && pwd)
tellit=${SPEED_TELLIT:-$build/tellit/tellit}
static=${SPEED_STATIC:-$here/../build/static/tellit/tellit}
[ -x "$tellit" ] || { echo "no program at $tellit" >&2; exit 1; }
command -v valgrind > /dev/null || { echo "no valgrind" >&2; exit 1; }
cmake -S "$here" -B "$build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build/bench" > /dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 "$here/inputs.py" "$scratch" > "$scratch/lines"
python3 - "$scratch" "$tellit" "$build/bench" "$static" << 'EOF'
import os, re, subprocess, sys

scratch, tellit, bench, static = sys.argv[1:]
os.chdir(scratch)
lines = dict((name, int(n)) for name, n in (l.split() for l in open("lines")))


def best(name, *args):
    return [os.path.join(bench, name)] + list(args)


# row, input and its unit (line, KiB or start), then the programs: a name
# and argument list; standard input is the input file where the row says so.
ROWS = [
    ("-n -r, 10⁶ short lines", "lines1000k", "line", False,
     [("tellit", [tellit, "-n", "-r", "lines1000k"]),
      ("best_join_line", best("best_join_line", "lines1000k")),
      ("best_join", best("best_join", "lines1000k"))]),
    ("cat \\| tellit -i, 10⁶ lines", "lines1000k", "line", True,
     [("tellit", [tellit, "-i"]), ("best_join_line", best("best_join_line", "-e")),
      ("best_join", best("best_join", "-e"))]),
    ("-h -n -r, 80-byte lines", "lines80", "line", False,
     [("tellit", [tellit, "-h", "-n", "-r", "lines80"]),
      ("best_join_line", best("best_join_line", "-h", "lines80")),
      ("best_join", best("best_join", "-h", "lines80"))]),
    ("-n -X -r, hex lines", "hexlines", "line", False,
     [("tellit", [tellit, "-n", "-X", "-r", "hexlines"]),
      ("best_hexdec_line", best("best_hexdec_line", "hexlines")),
      ("best_hexdec", best("best_hexdec", "hexlines"))]),
    ("-h -n -R, 64 MiB", "hex64", "KiB", False,
     [("tellit", [tellit, "-h", "-n", "-R", "hex64"]),
      ("best_hexenc", best("best_hexenc", "hex64"))]),
    ("-n -R, 256 MiB", "copy256", "KiB", False,
     [("tellit", [tellit, "-n", "-R", "copy256"]),
      ("best_sendfile", best("best_sendfile", "copy256"))]),
    ("starts", None, "start", False,
     [("tellit", [tellit, "word"]), ("best_exit_dynamic", best("best_exit_dynamic")),
      ("best_exit", best("best_exit"))]),
]
if os.access(static, os.X_OK):
    ROWS.append(("starts, fully static", None, "start", False,
                 [("tellit", [os.path.abspath(static), "word"]),
                  ("best_exit", best("best_exit"))]))


def count(argv, stdin_from):
    """Instructions of one run under callgrind, the pipe's writer (cat) not counted."""
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.path.join(scratch, "cg")]
    feed = subprocess.Popen(["cat", stdin_from], stdout=subprocess.PIPE) if stdin_from else None
    r = subprocess.run(cmd + argv, stdin=feed.stdout if feed else subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if feed:
        feed.stdout.close()
        feed.wait()
    if r.returncode != 0:
        sys.exit("%s: exit status %d\n%s" % (" ".join(argv), r.returncode, r.stderr))
    return int(re.search(r"refs:\s+([\d,]+)", r.stderr).group(1).replace(",", ""))


print("| row | program | instructions | per unit | unit |")
print("|---|---|---:|---:|---|")
for row, name, unit, piped, programs in ROWS:
    units = 1 if unit == "start" else lines[name] if unit == "line" else \
        os.path.getsize(name) / 1024
    for label, argv in programs:
        n = count(argv, name if piped else None)
        print("| %s | %s | %d | %.1f | %s |" % (row, label, n, n / units, unit), flush=True)
EOF
