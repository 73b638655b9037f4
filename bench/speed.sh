#!/usr/bin/env bash
# Speed of tellit against the standard tools that do the same piece of work,
# each pair timed side by side by hyperfine, output to /dev/null:
#   raw copy, 256 MiB        tellit -n -R F      against cat F               goal <= 1.5
#   hex copy, 64 MiB         tellit -h -n -R F   against basenc --base16 -w0 goal <= 1.0
#                                                and xxd -p F                (reported)
#   line source, 1e6 lines   tellit -n -r L      against paste -sd' ' L      goal <= 1.0
#   start-up, 1000 runs      tellit word         against /bin/echo word      goal <= 1.0
#   header generation        hostgauge h                                     (reported)
# and the peak memory (GNU time's %M) of each tellit case at two input sizes.
# The inputs are made in a scratch directory, and each tellit output is first
# compared with its counterpart's, so both sides of a pair do the same work.
# Prints the ratios and rewrites the table between the markers in
# bench/README.md (SPEED_README=/dev/null leaves it alone).
#
# Usage: bash bench/speed.sh [BUILD_DIR]
#   default build/default (cmake --workflow --preset default).
#   SPEED_RUNS (default 10) timed runs of each large case, SPEED_STARTUP_RUNS
#   (default 1000) of each start-up command; SPEED_INSTRUCTIONS=1 adds instruction
#   counts (valgrind). Needs hyperfine, GNU time, python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/default}" && pwd)
tellit=$build/tellit/tellit
hostgauge=$build/hostgauge/hostgauge
runs=${SPEED_RUNS:-10}
startup_runs=${SPEED_STARTUP_RUNS:-1000}
readme=${SPEED_README:-$here/README.md}
for tool in "$tellit" "$hostgauge"; do
    [ -x "$tool" ] || { echo "no program at $tool" >&2; exit 1; }
done
command -v hyperfine > /dev/null || { echo "needs hyperfine" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# Inputs: random bytes (NULs and high bytes included) for the copies, short
# numbered words for the line source. Small forms for the memory check.
head -c $((256 << 20)) /dev/urandom > copy256
head -c $((16 << 20)) copy256 > copy16
head -c $((64 << 20)) copy256 > hex64
head -c $((4 << 20)) copy256 > hex4
seq -f 'item%07g' 1000000 > lines1000k
head -n 62500 lines1000k > lines62k

same() { # same OUTPUT_A OUTPUT_B: the two sides must write the same bytes
    cmp -s "$1" "$2" || { echo "outputs differ: $1 $2" >&2; exit 1; }
}
"$tellit" -n -R copy256 > a && cat copy256 > b && same a b
"$tellit" -h -n -R hex64 > a && basenc --base16 -w0 hex64 | tr A-F a-f > b && same a b
"$tellit" -r lines1000k > a && paste -sd' ' lines1000k > b && same a b
rm -f a b

pair() { # pair NAME RUNS COMMAND...: hyperfine over the commands, JSON kept
    local name=$1 n=$2
    shift 2
    echo "== $name"
    hyperfine -N --style basic --warmup 2 --runs "$n" --output null \
        --export-json "$scratch/$name.json" "$@"
}
pair copy "$runs" "$tellit -n -R copy256" "cat copy256"
pair hex "$runs" "$tellit -h -n -R hex64" "basenc --base16 -w0 hex64" "xxd -p hex64"
pair lines "$runs" "$tellit -n -r lines1000k" "paste -sd' ' lines1000k"
pair startup "$startup_runs" "$tellit word" "/bin/echo word"
pair header 5 "$hostgauge h"

peak() { # peak KiB of one run, output thrown away
    /usr/bin/time -f %M -o time "$@" > /dev/null
    cat time
}
{
    echo "copy $(peak "$tellit" -n -R copy16) $(peak "$tellit" -n -R copy256)"
    echo "hex $(peak "$tellit" -h -n -R hex4) $(peak "$tellit" -h -n -R hex64)"
    echo "lines $(peak "$tellit" -n -r lines62k) $(peak "$tellit" -n -r lines1000k)"
    echo "startup $(peak "$tellit" word)"
} > peaks

python3 - "$scratch" "$readme" "$(date -u +%F)" "$(basename "$build")" << 'EOF'
import json, re, sys
scratch, readme, day, build = sys.argv[1:]
peaks = {l.split()[0]: l.split()[1:] for l in open(f"{scratch}/peaks")}
def results(name):
    return json.load(open(f"{scratch}/{name}.json"))["results"]
def ms(r):
    digits = 2 if r["mean"] < 0.01 else 1
    return f"{r['mean'] * 1e3:.{digits}f} ± {r['stddev'] * 1e3:.{digits}f}"
rows = [  # case, json, index of the counterpart, goal, peak sizes
    ("raw copy, 256 MiB", "copy", 1, "≤ 1.5", "16 / 256 MiB"),
    ("hex copy, 64 MiB", "hex", 1, "≤ 1.0", "4 / 64 MiB"),
    ("hex copy, 64 MiB", "hex", 2, "(reported)", None),
    ("line source, 10⁶ lines", "lines", 1, "≤ 1.0", "62 500 / 10⁶ lines"),
    ("start-up, per run", "startup", 1, "≤ 1.0", "one run"),
]
table = ["| work | tellit | ms | against | ms | ratio (of means) | ratio (of minima) | goal | tellit peak KiB |",
         "|---|---|---:|---|---:|---:|---:|---|---|"]
print(f"\n{'work':24} {'against':28} {'ratio':>6} {'min ratio':>9}  goal")
for case, name, k, goal, sizes in rows:
    r = results(name)
    t, o = r[0], r[k]
    ratio, mratio = t["mean"] / o["mean"], t["min"] / o["min"]
    peak = f"{' / '.join(peaks[name])} ({sizes})" if sizes else ""
    tcmd = t["command"].split("/")[-1]
    table.append(f"| {case} | `{tcmd}` | {ms(t)} | `{o['command']}` | {ms(o)} "
                 f"| {ratio:.2f} | {mratio:.2f} | {goal} | {peak} |")
    print(f"{case:24} {o['command']:28} {ratio:6.2f} {mratio:9.2f}  {goal}")
h = results("header")[0]
table.append(f"| header generation | `hostgauge h` | {ms(h)} | | | | | (reported) | |")
print(f"{'header generation':24} {'hostgauge h':28} {h['mean'] * 1e3:.1f} ms")
block = "\n".join([f"Figures of {day}, build `{build}` (mean ± standard deviation):", ""] + table)
text = open(readme).read()
begin, end = "<!-- speed.sh begin -->", "<!-- speed.sh end -->"
if begin in text and end in text:
    text = re.sub(re.escape(begin) + ".*?" + re.escape(end),
                  lambda _: f"{begin}\n{block}\n{end}", text, flags=re.S)
    open(readme, "w").write(text)
EOF

# Instruction counts (callgrind) over the small inputs, with SPEED_INSTRUCTIONS=1:
# steadier than time on a busy machine, but blind to stalls (a vectorised loop
# can count fewer and run slower), so only a second opinion.
if [ "${SPEED_INSTRUCTIONS:-0}" = 1 ]; then
    count() {
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 > /dev/null |
            sed -n 's/.*Collected : //p'
    }
    printf '\n%-36s %14s\n' "instructions (callgrind)" count
    for cmd in "$tellit -n -R copy16" "cat copy16" "$tellit -h -n -R hex4" \
        "basenc --base16 -w0 hex4" "$tellit -n -r lines62k" "paste -sd' ' lines62k" \
        "$tellit word" "/bin/echo word"; do
        printf '%-36s %14s\n' "${cmd#"$build"/tellit/}" "$(eval count "$cmd")"
    done
fi
