#!/usr/bin/env bash
# Peak memory of tellit against the size of its input, for line sources (-r,
# and -i on standard input) and raw copy (-R), plain and hex (-h). The inputs,
# lines of 80 bytes and one line with no newline at all, are made here in a
# scratch directory; the output goes to /dev/null. After the runs, each case's
# peaks over the sizes: flat when the largest is within 1 MiB of the smallest
# (the loader and the C library move a run's peak by about 0.4 MiB); the
# exit status is 1 where a case grows.
# Usage: bash bench/memory.sh [--gib] [TELLIT] [SIZES_MIB...]
#   default: build/default/tellit/tellit (cmake --workflow --preset default)
#   and 1 4 16 64 256 MiB; --gib adds 1024 MiB (2 GiB of scratch space, a few
#   seconds a case). Needs GNU time (/usr/bin/time).
set -euo pipefail
gib=
if [ "${1:-}" = --gib ]; then
    gib=1024
    shift
fi
tellit=${1:-build/default/tellit/tellit}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 4 16 64 256)
[ -z "$gib" ] || sizes+=("$gib")
[ -x "$tellit" ] || { echo "no tellit at $tellit" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
line=$(printf '%079d' 0 | tr 0 x)
modes=("-r" "-r one line" "-h -r" "-i" "-R" "-h -R")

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
    for mode in "${modes[@]}"; do
        case $mode in
        -i) read -r kib secs < <(measure "$tellit" -i < "$input") ;;
        "-r one line") read -r kib secs < <(measure "$tellit" -r "$scratch/one") ;;
        *) read -r kib secs < <(measure "$tellit" $mode "$input") ;;
        esac
        printf '%-14s %9d %12d %8s\n' "$mode" "$mib" "$kib" "$secs"
        echo "$mode	$kib" >> "$scratch/peaks"
    done
    rm -f "$input" "$scratch/one"
done

echo
printf '%-14s %12s %12s\n' "over the sizes" "least KiB" "most KiB"
status=0
for mode in "${modes[@]}"; do
    read -r least most < <(awk -F '\t' -v m="$mode" '$1 == m {
        if (n++ == 0 || $2 < lo) lo = $2; if ($2 > hi) hi = $2 } END { print lo, hi }' \
        "$scratch/peaks")
    verdict=flat
    if [ $((most - least)) -gt 1024 ]; then
        verdict=grows
        status=1
    fi
    printf '%-14s %12d %12d  %s\n' "$mode" "$least" "$most" "$verdict"
done
exit $status
