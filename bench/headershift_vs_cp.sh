#!/usr/bin/env bash
# The header rewriting graph (file source, AVI splitter, DV header filter shifting every
# datecode, AVI mux, file writer: `tapestamp-cli shift`) on a 10-minute PAL file, against
# `cp` of the same warm file; prints both wall times and their ratio (target at most 1.5),
# for a DV type 2 file (its sound through the audio converter, as the program's graph has
# it) and a type 1 file. The files are made in a scratch folder and removed afterwards.
#   bench/headershift_vs_cp.sh [MINUTES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
runs=${2:-3}

. bench/build.sh
bench_build tapestamp-cli make_demo_avi
cli=$build/src/cli/tapestamp-cli
# Each file is about 2.1 GB for 10 minutes: /tmp unless it has too little room.
need_kb=$(( minutes * 60 * 25 * 144000 / 1024 * 3 ))
scratch=/tmp
if [ "$(df -Pk /tmp | awk 'NR == 2 { print $4 }')" -lt "$need_kb" ]; then scratch=/var/tmp; fi
dir=$(mktemp -d "$scratch/headershift-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
out=$dir/out.avi

now() { date +%s.%N; }
# Wall time of "$@" in seconds, the output removed before and after.
timed() {
  rm -f "$out"
  local t0 t1
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  rm -f "$out"
  echo "$t1 - $t0" | bc -l
}
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

for type in 2 1; do
  file=$dir/pal_type${type}.avi
  $build/tests/make_demo_avi --type "$type" --minutes "$minutes" "$file"
  cat "$file" >/dev/null  # warm the page cache
  cp_best="" shift_best=""
  for _ in $(seq "$runs"); do  # alternated, so both see the same state of the machine
    cp_best=$(min "$cp_best" "$(timed cp "$file" "$out")")
    shift_best=$(min "$shift_best" "$(timed "$cli" shift "$file" "$out" --hours 1)")
  done
  size_mb=$(( $(stat -c %s "$file") / 1048576 ))
  printf 'PAL type %d, %d min (%d MiB), best of %d runs\n' "$type" "$minutes" "$size_mb" "$runs"
  printf '  cp:                %.3f s\n' "$cp_best"
  printf '  tapestamp shift:   %.3f s\n' "$shift_best"
  printf '  ratio shift/cp:    %.2f (target at most 1.5)\n' "$(echo "$shift_best / $cp_best" | bc -l)"
  rm -f "$file"
done
