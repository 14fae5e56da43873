#!/usr/bin/env bash
# Times `tapestamp-cli breaks` on a 10-minute PAL type 1 file against `cat FILE > /dev/null`
# on the same warm file, and reports the ratio of wall times and the peak memory.
#   bench/breaks_vs_cat.sh [MINUTES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
runs=${2:-5}

bash scripts/setup.sh
. bench/build.sh
bench_build tapestamp-cli make_demo_avi
dir=${BENCH_DIR:-$build/bench-data}
mkdir -p "$dir"
file=$dir/pal_type1_${minutes}min.avi
[ -f "$file" ] || $build/tests/make_demo_avi --type 1 --minutes "$minutes" "$file"
cli=$build/src/cli/tapestamp-cli

cat "$file" >/dev/null  # warm the page cache

best() {  # best wall time of $runs runs of "$@", in seconds
  local best=""
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    local t
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

cat_time=$(best sh -c "cat '$file' > /dev/null")
cli_time=$(best "$cli" breaks "$file")
peak_kb=$(/usr/bin/time -f %M "$cli" breaks "$file" 2>&1 >/dev/null | tail -n 1)
size_mb=$(( $(stat -c %s "$file") / 1048576 ))

printf 'file: %s (%d MiB, %d min PAL type 1)\n' "$file" "$size_mb" "$minutes"
printf 'cat:   %.3f s\n' "$cat_time"
printf 'breaks: %.3f s\n' "$cli_time"
printf 'ratio breaks/cat: %.2f (target at most 1.5)\n' "$(echo "$cli_time / $cat_time" | bc -l)"
printf 'peak memory of breaks: %.1f MiB (target under 64)\n' "$(echo "$peak_kb / 1024" | bc -l)"
