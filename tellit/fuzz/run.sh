#!/usr/bin/env bash
# Fuzzes tellit_run for a time budget, starting from the seeds made from the
# tables and the kept findings; the corpus grows in the build directory.
# Usage: bash tellit/fuzz/run.sh [SECONDS] [BUILD_DIR]   (after the fuzz preset)
set -euo pipefail
budget=${1:-120}
build=${2:-build/fuzz}
src=$(cd "$(dirname "$0")" && pwd)
out=$build/tellit/fuzz
mkdir -p "$out/corpus"
exec "$out/tellit_fuzz" -max_total_time="$budget" -max_len=4096 -timeout=10 \
    -dict="$src/tellit.dict" -print_final_stats=1 -artifact_prefix="$out/" \
    "$out/corpus" "$out/seed" "$src/findings"
