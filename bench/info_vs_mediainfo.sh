#!/usr/bin/env bash
# Lists a folder of 500 small DV AVI files (1 second each: type 1 and type 2, PAL and NTSC
# in turn) with `tapestamp-cli info --csv` and with `mediainfo`, side by side in one run on
# the same warm files, and reports the ratio of wall times (target: info at least 10 times
# faster), the time per file, and the memory each record costs (the difference of the peak
# resident sizes of a listing of all files and of one file, over the number of records).
#   bench/info_vs_mediainfo.sh [FILES] [RUNS]
# The files stay in $BENCH_DIR/info-N/ (by default bench-data/ of the build) for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-500}
runs=${2:-5}

bash scripts/setup.sh
. bench/build.sh
bench_build tapestamp-cli make_demo_avi
dir=${BENCH_DIR:-$build/bench-data}/info-$files
mkdir -p "$dir"
if [ "$(find "$dir" -name '*.avi' | wc -l)" -ne "$files" ]; then
  rm -f "$dir"/*.avi
  for i in $(seq 1 "$files"); do
    type=$(( i % 2 + 1 ))
    ntsc=()
    [ $(( i % 4 )) -ge 2 ] && ntsc=(--ntsc)
    $build/tests/make_demo_avi --type "$type" "${ntsc[@]}" --seconds 1 "$(printf '%s/clip%04d.avi' "$dir" "$i")" 2>/dev/null
  done
fi
cli=$build/src/cli/tapestamp-cli
cat "$dir"/*.avi >/dev/null  # warm the page cache

# Both tools must read every file.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
if ! "$cli" info --csv "$dir" >"$out"; then
  echo "info failed on $dir" >&2
  exit 1
fi
listed=$(( $(wc -l <"$out") - 1 ))
mediainfo "$dir" >"$out"
described=$(grep -c '^Complete name' "$out" || true)
[ "$listed" -eq "$files" ] || { echo "info listed $listed of $files files" >&2; exit 1; }
[ "$described" -eq "$files" ] || { echo "mediainfo described $described of $files files" >&2; exit 1; }

# "wall user+sys" of one run of "$@", in seconds.
measure() {
  /usr/bin/time -f '%e %U %S' "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%s %.3f\n", $1, $2 + $3 }'
}
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

info_wall="" info_cpu="" mi_wall="" mi_cpu=""
for _ in $(seq "$runs"); do  # alternated, so both see the same state of the machine
  read -r wall cpu < <(measure "$cli" info --csv "$dir")
  info_wall=$(min "$info_wall" "$wall"); info_cpu=$(min "$info_cpu" "$cpu")
  read -r wall cpu < <(measure mediainfo "$dir")
  mi_wall=$(min "$mi_wall" "$wall"); mi_cpu=$(min "$mi_cpu" "$cpu")
done

peak_kb() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'; }
one=$(find "$dir" -name '*.avi' | sort | head -n 1)
peak_all=$(peak_kb "$cli" info --csv "$dir")
peak_one=$(peak_kb "$cli" info --csv "$one")

printf 'folder: %s (%d DV AVI files of 1 second, %d MiB), best of %d runs\n' \
  "$dir" "$files" "$(( $(du -sk "$dir" | cut -f1) / 1024 ))" "$runs"
printf 'tapestamp-cli info --csv: %.3f s wall, %.3f s cpu (%.3f ms per file)\n' \
  "$info_wall" "$info_cpu" "$(echo "$info_wall * 1000 / $files" | bc -l)"
printf 'mediainfo:                %.3f s wall, %.3f s cpu (%.3f ms per file)\n' \
  "$mi_wall" "$mi_cpu" "$(echo "$mi_wall * 1000 / $files" | bc -l)"
printf 'ratio mediainfo/info: %.1f wall (target at least 10), %.1f cpu\n' \
  "$(echo "$mi_wall / $info_wall" | bc -l)" "$(echo "$mi_cpu / $info_cpu" | bc -l)"
printf 'peak memory of info: %d KiB for %d files, %d KiB for one: %.1f KiB per record\n' \
  "$peak_all" "$files" "$peak_one" "$(echo "($peak_all - $peak_one) / ($files - 1)" | bc -l)"
