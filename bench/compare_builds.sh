#!/usr/bin/env bash
# Times two builds of tapestamp-cli on the same warm files, each command run alternately
# with one build and the other so that the load of the machine falls on both alike, and
# prints the best wall time of each and their ratio: the commands of the wave-one
# benchmarks (breaks, copy, copy --type2, info, frames --audio).
#   bench/compare_builds.sh OLD_CLI NEW_CLI [RUNS] [SECONDS_OF_VIDEO]
# The files come from build/tests/make_demo_avi (PAL, type 1 and type 2).
set -euo pipefail
cd "$(dirname "$0")/.."
old=$(realpath "$1")
new=$(realpath "$2")
runs=${3:-5}
seconds=${4:-120}
dir=${BENCH_DIR:-build/bench-data}
mkdir -p "$dir"
type1=$dir/compare_type1_${seconds}s.avi
type2=$dir/compare_type2_${seconds}s.avi
[ -f "$type1" ] || build/tests/make_demo_avi --type 1 --seconds "$seconds" "$type1" 2>/dev/null
[ -f "$type2" ] || build/tests/make_demo_avi --type 2 --seconds "$seconds" "$type2" 2>/dev/null
out=$dir/compare_out.avi
trap 'rm -f "$out"' EXIT
cat "$type1" "$type2" >/dev/null

now() { date +%s.%N; }
once() {  # wall time of one run of "$@"
  rm -f "$out"
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1 || true
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

compare() {  # label, then the command's arguments
  local label=$1
  shift
  local a="" b=""
  for _ in $(seq "$runs"); do
    a=$(min "$a" "$(once "$old" "$@")")
    b=$(min "$b" "$(once "$new" "$@")")
  done
  printf '%-22s old %7.3f s  new %7.3f s  new/old %.3f\n' "$label" "$a" "$b" "$(echo "$b / $a" | bc -l)"
}

compare "breaks type 1" breaks "$type1"
compare "frames --audio type 2" frames --audio "$type2"
compare "copy type 1" copy "$type1" "$out"
compare "copy --type2 type 1" copy --type2 "$type1" "$out"
compare "info type 1 and 2" info "$type1" "$type2"
