#!/usr/bin/env bash
# Speed of tellit against the standard tools that do the same piece of work.
# Each pair runs alternately, A B A B ..., in one run of this script, so that
# a change in the machine's load falls on both sides alike:
#   raw copy, 256 MiB, to /dev/null      tellit -n -R F      cat F                  goal <= 1.2
#   raw copy, 256 MiB, to a regular file tellit -n -R F      cat F                  goal <= 1.0
#   hex copy, 64 MiB                     tellit -h -n -R F   basenc --base16 -w0 F  goal <= 0.5
#   hex lines, 32 MiB of data            tellit -n -X -r L   basenc -d --base16 L   goal <= 0.5
#   hex of 48 MB of 80-byte lines        tellit -h -n -r L   paste | basenc         goal <= 0.5
#   line source, 10^6 short lines        tellit -n -r L      paste -sd' ' L         goal <= 0.8
#   standard input from a pipe           cat L | tellit -i   cat L | paste -sd' '   goal <= 1.0
#   300 starts in a shell loop           tellit word         /bin/echo word         goal <= 0.8
#   header generation                    hostgauge h                                (reported)
# Before timing, each pair writes its output once and the two outputs are
# compared byte for byte (where the tools differ by design, the row says how
# and compares after that one difference). Output goes to /dev/null, or to a
# file in the scratch directory for the regular-file row; the inputs are made
# there too. Prints the medians, the ratio of the medians and of the minima,
# and the load before and after, and rewrites the table between the markers
# in bench/README.md (SPEED_README=/dev/null leaves it alone).
#
# Usage: bash bench/speed.sh [BUILD_DIR]
#   default build/default (cmake --workflow --preset default).
#   SPEED_ROUNDS (default 11) timed rounds of each pair, after one untimed;
#   SPEED_TELLIT=PATH times another tellit program (an older build).
#   Needs python3 and the coreutils (basenc, paste).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/default}" && pwd)
tellit=${SPEED_TELLIT:-$build/tellit/tellit}
hostgauge=$build/hostgauge/hostgauge
readme=${SPEED_README:-$here/README.md}
for tool in "$tellit" "$hostgauge"; do
    [ -x "$tool" ] || { echo "no program at $tool" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 - "$scratch" "$tellit" "$hostgauge" "$readme" "${SPEED_ROUNDS:-11}" "$(basename "$build")" << 'EOF'
import os, re, shlex, statistics, subprocess, sys, time

scratch, tellit, hostgauge, readme, rounds, build = sys.argv[1:]
rounds = int(rounds)
os.chdir(scratch)

# Inputs: random bytes (NULs and high bytes included) for the copies; the same
# bytes as lines of 64 upper-case hex digits (the case the peer decodes);
# lines of 80 bytes; short numbered words.
data = os.urandom(256 << 20)
with open("copy256", "wb") as f:
    f.write(data)
with open("hex64", "wb") as f:
    f.write(data[:64 << 20])
with open("hexlines", "w") as f:
    f.writelines(data[i:i + 32].hex().upper() + "\n" for i in range(0, 32 << 20, 32))
with open("lines80", "w") as f:
    f.writelines("%078d-\n" % i for i in range(600000))
with open("lines1000k", "w") as f:
    f.writelines("item%07d\n" % i for i in range(1, 1000001))
del data

LOOP = "i=0; while [ $i -lt 300 ]; do %s word; i=$((i + 1)); done"
# name, tellit command, peer command (a list runs directly, a string through
# sh), output ("null" or "file"), how the outputs are compared, goal
ROWS = [
    ("raw copy, 256 MiB, to /dev/null", [tellit, "-n", "-R", "copy256"], ["cat", "copy256"],
     "null", "same bytes", 1.2),
    ("raw copy, 256 MiB, to a regular file", [tellit, "-n", "-R", "copy256"], ["cat", "copy256"],
     "file", "same bytes", 1.0),
    ("hex copy, 64 MiB", [tellit, "-h", "-n", "-R", "hex64"], ["basenc", "--base16", "-w0", "hex64"],
     "null", "peer's digits upper-case", 0.5),
    ("hex lines, 32 MiB of data", [tellit, "-n", "-X", "-r", "hexlines"],
     ["basenc", "-d", "--base16", "hexlines"], "null", "same bytes", 0.5),
    ("hex of 48 MB of 80-byte lines", [tellit, "-h", "-n", "-r", "lines80"],
     "paste -sd' ' lines80 | basenc --base16 -w0", "null",
     "peer's digits upper-case, with paste's newline (0A) at the end", 0.5),
    ("line source, 10⁶ short lines", [tellit, "-n", "-r", "lines1000k"],
     ["paste", "-sd", " ", "lines1000k"], "null", "peer adds the final newline", 0.8),
    ("standard input from a pipe, 10⁶ lines", "cat lines1000k | %s -i" % tellit,
     "cat lines1000k | paste -sd' '", "null", "same bytes", 1.0),
    ("300 starts in a shell loop", LOOP % tellit, LOOP % "/bin/echo", "null", "same bytes", 0.8),
]


def argv(cmd):
    return cmd if isinstance(cmd, list) else ["sh", "-c", cmd]


def run(cmd, out):
    """Wall seconds of one run, output to /dev/null or to the file out."""
    with open(out, "wb") as sink:
        start = time.perf_counter()
        subprocess.run(argv(cmd), stdout=sink, check=True)
        return time.perf_counter() - start


def output(cmd):
    return subprocess.run(argv(cmd), stdout=subprocess.PIPE, check=True).stdout


def compared(how, mine, theirs):
    if how == "peer's digits upper-case":
        return mine == theirs.lower()
    if how.startswith("peer's digits upper-case, with"):
        return theirs.endswith(b"0A") and mine == theirs[:-2].lower()
    if how == "peer adds the final newline":
        return mine + b"\n" == theirs
    return mine == theirs


def load():
    return open("/proc/loadavg").read().split()[0] if os.path.exists("/proc/loadavg") else "?"


def ms(t):
    return "%.2f" % (t * 1e3) if t < 0.01 else "%.1f" % (t * 1e3)


load_before = load()
uptime_before = subprocess.run(["uptime"], stdout=subprocess.PIPE, text=True).stdout.strip()
results = []
for name, mine, theirs, sink, how, goal in ROWS:
    if not compared(how, output(mine), output(theirs)):
        sys.exit("outputs differ: %s" % name)
    out = os.path.join(scratch, "out") if sink == "file" else os.devnull
    a, b = [], []
    run(mine, out), run(theirs, out)
    for _ in range(rounds):
        a.append(run(mine, out))
        b.append(run(theirs, out))
    results.append((name, mine, theirs, how, goal, a, b))
    ratio = statistics.median(a) / statistics.median(b)
    print("%-40s %8s ms %8s ms  ratio %.2f (minima %.2f)  goal <= %.1f" % (
        name, ms(statistics.median(a)), ms(statistics.median(b)), ratio, min(a) / min(b), goal))
header = [run([hostgauge, "h"], os.devnull) for _ in range(rounds)]
print("%-40s %8s ms" % ("hostgauge h", ms(statistics.median(header))))
uptime_after = subprocess.run(["uptime"], stdout=subprocess.PIPE, text=True).stdout.strip()
print("load before: %s\nload after:  %s" % (uptime_before, uptime_after))


def shown(cmd):
    text = shlex.join(cmd) if isinstance(cmd, list) else cmd
    return text.replace(os.path.dirname(tellit) + "/", "").replace("|", "\\|")


table = ["| work | tellit | ms | against | ms | ratio | ratio of minima | goal | outputs |",
         "|---|---|---:|---|---:|---:|---:|---|---|"]
for name, mine, theirs, how, goal, a, b in results:
    ratio = statistics.median(a) / statistics.median(b)
    table.append("| %s | `%s` | %s | `%s` | %s | %.2f | %.2f | ≤ %.1f%s | %s |" % (
        name, shown(mine), ms(statistics.median(a)), shown(theirs), ms(statistics.median(b)),
        ratio, min(a) / min(b), goal, "" if ratio <= goal else " (missed)", how))
table.append("| header generation | `hostgauge h` | %s | | | | | (reported) | |" %
             ms(statistics.median(header)))
block = "\n".join([
    "Figures of %s, build `%s`, %d alternating rounds per pair, medians in ms." % (
        time.strftime("%Y-%m-%d"), build, rounds),
    "Load average (1 min) %s before and %s after, on a machine of %d cores." % (
        load_before, load(), os.cpu_count()), ""] + table)
text = open(readme).read() if os.path.exists(readme) else ""
begin, end = "<!-- speed.sh begin -->", "<!-- speed.sh end -->"
if begin in text and end in text:
    text = re.sub(re.escape(begin) + ".*?" + re.escape(end),
                  lambda _: "%s\n%s\n%s" % (begin, block, end), text, flags=re.S)
    open(readme, "w").write(text)
EOF
