#!/usr/bin/env bash
# Copies a 10-minute PAL type 1 file through our graph (as it is, and turned into type 2) (`tapestamp-cli copy`: file source,
# AVI splitter, AVI mux, file writer) and with `cp`, side by side on the same warm file,
# and reports the ratio of wall times and the peak memory of the copy (on this file and on
# one a tenth as long: the peak must not grow with the file).
#   bench/streamcopy_vs_cp.sh [MINUTES] [RUNS]
# Our copy flushes its output to the disk before it gives it its name; `cp` leaves that to
# the kernel, so the time of `cp` followed by `sync` of the copy is shown as well.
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
short=$dir/pal_type1_${minutes}min_tenth.avi
[ -f "$file" ] || $build/tests/make_demo_avi --type 1 --minutes "$minutes" "$file"
[ -f "$short" ] || $build/tests/make_demo_avi --type 1 --seconds $((minutes * 6)) "$short"
cli=$build/src/cli/tapestamp-cli
out=$dir/streamcopy_out.avi
trap 'rm -f "$out"' EXIT

cat "$file" >/dev/null  # warm the page cache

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

cp_best="" sync_best="" copy_best="" type2_best=""
for _ in $(seq "$runs"); do  # alternated, so both see the same state of the machine
  cp_best=$(min "$cp_best" "$(timed cp "$file" "$out")")
  sync_best=$(min "$sync_best" "$(timed sh -c "cp '$file' '$out' && sync '$out'")")
  copy_best=$(min "$copy_best" "$(timed "$cli" copy "$file" "$out")")
  type2_best=$(min "$type2_best" "$(timed "$cli" copy --type2 "$file" "$out")")
done
peak() {
  rm -f "$out"
  /usr/bin/time -f %M "$cli" copy "$1" "$out" 2>&1 >/dev/null | tail -n 1
  rm -f "$out"
}
peak_kb=$(peak "$file")
peak_short_kb=$(peak "$short")
size_mb=$(( $(stat -c %s "$file") / 1048576 ))

printf 'file: %s (%d MiB, %d min PAL type 1), best of %d runs\n' "$file" "$size_mb" "$minutes" "$runs"
printf 'cp:             %.3f s\n' "$cp_best"
printf 'cp + sync:      %.3f s\n' "$sync_best"
printf 'tapestamp copy: %.3f s\n' "$copy_best"
printf 'ratio copy/cp: %.2f (target at most 1.5); copy/(cp + sync): %.2f\n' \
  "$(echo "$copy_best / $cp_best" | bc -l)" "$(echo "$copy_best / $sync_best" | bc -l)"
printf 'peak memory of copy: %.1f MiB (%d min), %.1f MiB (%d s)\n' \
  "$(echo "$peak_kb / 1024" | bc -l)" "$minutes" "$(echo "$peak_short_kb / 1024" | bc -l)" $((minutes * 6))
printf 'type 1 -> type 2 (copy --type2): %.3f s, ratio to cp: %.2f (target at most 1.5)\n' \
  "$type2_best" "$(echo "$type2_best / $cp_best" | bc -l)"
