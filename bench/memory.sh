#!/usr/bin/env bash
# Peak memory of tellit against the size of its input, for line sources (-r,
# and -i on standard input) and raw copy (-R), plain and hex (-h). The inputs,
# lines of 80 bytes and one line with no newline at all, are made here in a
# scratch directory; the output goes to /dev/null.
# Usage: bash bench/memory.sh [TELLIT] [SIZES_MIB...]
#   default: build/default/tellit/tellit (cmake --workflow --preset default)
#   and 1 16 256 MiB. Needs GNU time (/usr/bin/time).
set -euo pipefail
tellit=${1:-build/default/tellit/tellit}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 16 256)
[ -x "$tellit" ] || { echo "no tellit at $tellit" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
line=$(printf '%079d' 0 | tr 0 x)

# peak KIB SECONDS of one run, its output thrown away
measure() {
    /usr/bin/time -f '%M %e' -o "$scratch/time" "$@" > /dev/null
    cat "$scratch/time"
}

printf '%-14s %9s %12s %8s\n' "tellit" "input MiB" "peak KiB" seconds
for mib in "${sizes[@]}"; do
    input=$scratch/in
    { yes "$line" || true; } | head -c $((mib << 20)) > "$input"
    head -c $((mib << 20)) /dev/zero | tr '\0' y > "$scratch/one"
    for mode in "-r" "-r one line" "-h -r" "-i" "-R" "-h -R"; do
        case $mode in
        -i) read -r kib secs < <(measure "$tellit" -i < "$input") ;;
        "-r one line") read -r kib secs < <(measure "$tellit" -r "$scratch/one") ;;
        *) read -r kib secs < <(measure "$tellit" $mode "$input") ;;
        esac
        printf '%-14s %9d %12d %8s\n' "$mode" "$mib" "$kib" "$secs"
    done
    rm -f "$input" "$scratch/one"
done
