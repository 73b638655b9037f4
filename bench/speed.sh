#!/usr/bin/env bash
# Speed of tellit against the standard tools that do the same piece of work,
# and against the best this machine can do for it: small C programs in this
# directory that do the least the work needs (best_*.c), each row's new best
# beside the first one (old best) where they differ.
#   work                                 tellit              peer                   old best / best
#   raw copy, 256 MiB, to /dev/null      tellit -n -R F      cat F                  best_sendfile F
#   raw copy, 256 MiB, to a regular file tellit -n -R F      cat F                  best_cfr F
#   hex copy, 64 MiB                     tellit -h -n -R F   basenc --base16 -w0 F  best_hexenc F
#   hex lines, 32 MiB of data            tellit -n -X -r L   basenc -d --base16 L   best_hexdec_line L / best_hexdec L
#   hex of 48 MB of 80-byte lines        tellit -h -n -r L   paste | basenc         best_join_line -h L / best_join -h L
#   line source, 10^6 short lines        tellit -n -r L      paste -sd' ' L         best_join_line L / best_join L
#     (10 runs in a row a sample: most runs in a build are short, and each pays its start)
#   standard input from a pipe           cat L | tellit -n -i  cat L | paste -sd' '  the same
#   300 starts                           tellit word         /bin/echo word         best_exit (static) / best_exit_dynamic
#   300 starts, fully static             the static build's tellit word (where it is built), best_exit
#   header generation                    hostgauge h                                (reported)
# The timer (timer.c) starts every command itself, with no shell between,
# and runs the commands of a row alternately, A B C A B C ..., so that a
# change in the machine's load falls on all alike, and tellit against the
# best possible in a pair of their own, A D A D ...: in one alternation of
# all four, a run's time moved with the commands beside it (tellit / best on
# the -X row 1.05 or 1.48 by the order alone). One untimed round, then
# SPEED_ROUNDS timed rounds per run, SPEED_RUNS runs. Each run gives a median
# per command; a row shows the median over the runs of the ratio of the
# medians, with the lowest and highest run's ratio. SPEED_CPUS pins the timer
# and every command to those CPUs (for example 4,5: give a pipe two).
# Before timing, the commands of a row write their output once and the
# outputs are compared byte for byte (where the peer differs by design, the
# row says how). Output goes to /dev/null, or to a file in the scratch
# directory for the regular-file row; the inputs (inputs.py) are made there
# too. Prints the figures and the load before and after, rewrites the table
# between the markers in bench/README.md (SPEED_README=/dev/null leaves it
# alone) and adds the run's ratios to bench/history.md (SPEED_HISTORY=/dev/null
# adds nothing).
#
# Usage: bash bench/speed.sh [BUILD_DIR]
#   default build/default (cmake --workflow --preset default).
#   SPEED_ROUNDS (default 11), SPEED_RUNS (default 3), SPEED_CPUS (no pinning);
#   SPEED_TELLIT=PATH times another tellit program (an older build).
#   SPEED_STATIC=PATH the fully static tellit of the starts row beside it
#   (default build/static/tellit/tellit, cmake --workflow --preset static;
#   no row where there is none).
#   Needs python3, a C compiler with AVX2 (x86-64), the static C library
#   (libc6-dev) and the coreutils (basenc, paste). The timer and the best
#   programs are built into BUILD_DIR/bench.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/default}" && pwd)
tellit=${SPEED_TELLIT:-$build/tellit/tellit}
static=${SPEED_STATIC:-$here/../build/static/tellit/tellit}
hostgauge=$build/hostgauge/hostgauge
readme=${SPEED_README:-$here/README.md}
history=${SPEED_HISTORY:-$here/history.md}
for tool in "$tellit" "$hostgauge"; do
    [ -x "$tool" ] || { echo "no program at $tool" >&2; exit 1; }
done
cmake -S "$here" -B "$build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build/bench" > /dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 "$here/inputs.py" "$scratch" > /dev/null
python3 - "$scratch" "$tellit" "$hostgauge" "$readme" "$build" "$static" "$history" "$here" \
    << 'EOF'
import os, re, shlex, subprocess, sys, time

scratch, tellit, hostgauge, readme, build, static, history, here = sys.argv[1:]
rounds = int(os.environ.get("SPEED_ROUNDS", "11"))
runs = int(os.environ.get("SPEED_RUNS", "3"))
cpus = os.environ.get("SPEED_CPUS", "")
bench = os.path.join(build, "bench")
timer = os.path.join(bench, "timer")
os.chdir(scratch)


def best(name, *args):
    return [os.path.join(bench, name)] + list(args)


def cat_into(cmd):
    return ["cat", "lines1000k", "|"] + cmd


# name, tellit, peer, old best, best (argument lists; "|" joins two commands
# by a pipe), starts per sample, output ("null" or "file"), how tellit's
# output compares with the peer's (None: not compared), goal against the
# peer, goal against the best. Where the old best is the best, it is timed
# once.
ROWS = [
    ("raw copy, 256 MiB, to /dev/null", [tellit, "-n", "-R", "copy256"], ["cat", "copy256"],
     best("best_sendfile", "copy256"), best("best_sendfile", "copy256"), 1, "null", "same bytes",
     1.2, 1.05),
    ("raw copy, 256 MiB, to a regular file", [tellit, "-n", "-R", "copy256"], ["cat", "copy256"],
     best("best_cfr", "copy256"), best("best_cfr", "copy256"), 1, "file", "same bytes", 1.0, 1.05),
    ("hex copy, 64 MiB", [tellit, "-h", "-n", "-R", "hex64"], ["basenc", "--base16", "-w0", "hex64"],
     best("best_hexenc", "hex64"), best("best_hexenc", "hex64"), 1, "null",
     "peer's digits upper-case", 0.5, 1.1),
    ("hex lines, 32 MiB of data", [tellit, "-n", "-X", "-r", "hexlines"],
     ["basenc", "-d", "--base16", "hexlines"], best("best_hexdec_line", "hexlines"),
     best("best_hexdec", "hexlines"), 1, "null", "same bytes", 0.5, 1.1),
    ("hex of 48 MB of 80-byte lines", [tellit, "-h", "-n", "-r", "lines80"],
     ["paste", "-sd", " ", "lines80", "|", "basenc", "--base16", "-w0"],
     best("best_join_line", "-h", "lines80"), best("best_join", "-h", "lines80"), 1, "null",
     "peer's digits upper-case, with paste's newline (0A) at the end", 0.5, 1.1),
    ("line source, 10⁶ short lines, 10 runs in a row", [tellit, "-n", "-r", "lines1000k"],
     ["paste", "-sd", " ", "lines1000k"], best("best_join_line", "lines1000k"),
     best("best_join", "lines1000k"), 10, "null", "peer adds the final newline", 0.8, 1.1),
    ("standard input from a pipe, 10⁶ lines", cat_into([tellit, "-n", "-i"]),
     cat_into(["paste", "-sd", " "]), cat_into(best("best_join_line")),
     cat_into(best("best_join")), 1, "null", "peer adds the final newline", 1.0, 1.1),
    ("300 starts", [tellit, "word"], ["/bin/echo", "word"], best("best_exit"),
     best("best_exit_dynamic"), 300, "null", None, 0.8, 1.08),
]
if os.access(static, os.X_OK):
    ROWS.append(("300 starts, fully static", [os.path.abspath(static), "word"],
                 ["/bin/echo", "word"], best("best_exit"), best("best_exit"), 300, "null",
                 None, 0.8, 1.05))


def output(cmd):
    # Into a regular file, which the copy_file_range copy needs.
    with open("compared", "wb") as sink:
        subprocess.run(shlex.join(cmd).replace("'|'", "|"), shell=True, stdout=sink, check=True)
    with open("compared", "rb") as f:
        return f.read()


def compared(how, mine, theirs):
    if how == "peer's digits upper-case":
        return mine == theirs.lower()
    if how.startswith("peer's digits upper-case, with"):
        return theirs.endswith(b"0A") and mine == theirs[:-2].lower()
    if how == "peer adds the final newline":
        return mine + b"\n" == theirs
    return mine == theirs


def timed(cmds, starts, out):
    """Median ms of each command and (median, low, high) of each ratio."""
    argv = [timer, "-r", str(rounds), "-k", str(runs), "-n", str(starts), "-o", out]
    if cpus:
        argv += ["-c", cpus]
    for i, cmd in enumerate(cmds):
        argv += ([] if i == 0 else [":::"]) + cmd
    text = subprocess.run(argv, stdout=subprocess.PIPE, text=True, check=True).stdout
    ms, ratios = [], []
    for line in text.splitlines():
        words = line.split()
        if words[0] == "ms":
            ms = [float(w) for w in words[1:]]
        elif words[0] == "ratio":
            ratios.append(tuple(float(w) for w in words[2:]))
    return ms, ratios


def load():
    return open("/proc/loadavg").read().split()[0] if os.path.exists("/proc/loadavg") else "?"


def num(t):
    return "%.2f" % t if t < 10 else "%.1f" % t


def spread(r):
    return "%.2f (%.2f–%.2f)" % r


load_before = load()
results = []
for name, mine, peer, old, limit, starts, sink, how, goal, best_goal in ROWS:
    bests = [old, limit] if old != limit else [limit]
    if how is not None:
        got = output(mine)
        if not compared(how, got, output(peer)):
            sys.exit("outputs differ from the peer's: %s" % name)
        for b in bests:
            if got != output(b):
                sys.exit("outputs differ from the best program's (%s): %s" % (b[0], name))
    out = os.path.join(scratch, "out") if sink == "file" else os.devnull
    row_load = load()
    ms, ratios = timed([mine, peer, old], starts, out)
    best_ms, best_ratios = timed([mine, limit], starts, out) if old != limit else (ms, ratios)
    ms = ms + best_ms[-1:]
    (to_peer, to_old), to_best = ratios, best_ratios[-1]
    results.append((name, mine, peer, old, limit, starts, how, goal, best_goal, ms, to_peer,
                    to_old, to_best, row_load))
    print("%-40s %8s %8s %8s %8s ms  peer %s goal <= %.2f  old best %s  best %s goal <= %.2f  "
          "load %s" % (name, num(ms[0]), num(ms[1]), num(ms[2]), num(ms[3]), spread(to_peer), goal,
                       spread(to_old), spread(to_best), best_goal, row_load), flush=True)
header, _ = timed([[hostgauge, "h"]], 1, os.devnull)
print("%-40s %8s ms" % ("hostgauge h", num(header[0])))
print("load before %s, after %s" % (load_before, load()))


def shown(cmd, starts):
    text = " ".join(shlex.quote(w) if w != "|" else "\\|" for w in cmd)
    text = text.replace(os.path.abspath(static), "tellit").replace(os.path.dirname(tellit) + "/", "")
    text = text.replace(bench + "/", "")
    return text if starts == 1 else "%d × %s" % (starts, text)


def goal_text(goal):
    return ("%.2f" % goal).rstrip("0").rstrip(".")


def met(r, goal):
    return "" if r[0] <= goal else " (missed)"


def revision():
    """The tree's commit, and whether the programs' sources differ from it."""
    def git(*args):
        return subprocess.run(["git", "-C", here] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout.strip()
    changed = git("status", "--porcelain", "--", "../tellit", "../hostgauge")
    return (git("rev-parse", "--short", "HEAD") or "?") + (" with changed sources" if changed else "")


table = ["| work | tellit | ms | peer | ms | old best | ms | best possible | ms | tellit / peer | "
         "goal | tellit / old best | tellit / best | goal | load | outputs |",
         "|---|---|---:|---|---:|---|---:|---|---:|---:|---|---:|---:|---|---:|---|"]
for (name, mine, peer, old, limit, starts, how, goal, best_goal, ms, tp, to, tb,
     row_load) in results:
    table.append("| %s | `%s` | %s | `%s` | %s | %s | %s | `%s` | %s | %s | ≤ %s%s | %s | %s | "
                 "≤ %s%s | %s | %s |" % (
                     name, shown(mine, starts), num(ms[0]), shown(peer, starts), num(ms[1]),
                     "`%s`" % shown(old, starts) if old != limit else "the same", num(ms[2]),
                     shown(limit, starts), num(ms[3]),
                     spread(tp), goal_text(goal), met(tp, goal), spread(to), spread(tb),
                     goal_text(best_goal), met(tb, best_goal), row_load,
                     how if how is not None else "not compared"))
table.append("| header generation | `hostgauge h` | %s | | | | | | | | | | | | | |" % num(header[0]))
when = time.strftime("%Y-%m-%d %H:%M")
pinned = "pinned to CPUs " + cpus if cpus else "not pinned"
block = "\n".join([
    "Figures of %s, build `%s`, %d runs of %d alternating rounds, %s; ms are medians." % (
        when, os.path.basename(build), runs, rounds, pinned),
    "Ratios: median of the runs (lowest–highest run). Load average (1 min) %s before, %s after; "
    "the load column is the row's start; %d cores." % (load_before, load(), os.cpu_count()), ""]
    + table)
text = open(readme).read() if os.path.exists(readme) else ""
begin, end = "<!-- speed.sh begin -->", "<!-- speed.sh end -->"
if begin in text and end in text:
    text = re.sub(re.escape(begin) + ".*?" + re.escape(end),
                  lambda _: "%s\n%s\n%s" % (begin, block, end), text, flags=re.S)
    open(readme, "w").write(text)

# The history: one table a run, its ratios against both bests.
entry = ["", "## %s, build `%s`, tree %s, `%s`" % (
    when, os.path.basename(build), revision(), os.path.relpath(tellit, os.path.dirname(here))),
         "",
         "%d runs of %d rounds, %s, load %s to %s." % (runs, rounds, pinned, load_before, load()),
         "",
         "| work | tellit ms | tellit / old best | tellit / best | goal |",
         "|---|---:|---:|---:|---|"]
for (name, mine, peer, old, limit, starts, how, goal, best_goal, ms, tp, to, tb,
     row_load) in results:
    entry.append("| %s | %s | %s | %s | ≤ %s%s |" % (name, num(ms[0]), spread(to), spread(tb),
                                                     goal_text(best_goal), met(tb, best_goal)))
if history != os.devnull:
    new = not os.path.exists(history)
    with open(history, "a") as f:
        if new:
            f.write("# bench/speed.sh, run by run\n\nEach run of `speed.sh` adds its ratios "
                    "here, against the first best programs (old best) and the new ones.\n")
        f.write("\n".join(entry) + "\n")
EOF
