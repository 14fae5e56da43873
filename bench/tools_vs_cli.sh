#!/usr/bin/env bash
# tapestamp-cli against the tools a user would otherwise run, on PAL type 1 AVI files of 1, 10
# and 30 minutes and their raw DV streams, all in one run on warm files:
#   start    `tapestamp-cli --help` (a run that does no work) against `true`
#   info     `info FILE` against `mediainfo FILE`
#   breaks   `breaks FILE` against a plain read (`cat FILE > /dev/null`)
#   audio    `audio FILE.dv OUT` against `ffmpeg -f dv -i FILE.dv -f s16le OUT` (the outputs
#            are compared: they must be identical)
# Each figure is the best wall time of RUNS runs, the runs of each pair alternating so that
# both meet the same load from other work, with the processor time of that run and the
# largest peak resident size of all runs. Ratios are ours over theirs (below 1: we are faster).
#   bench/tools_vs_cli.sh [RUNS] [MINUTES...]
# The files (about 7 GB for 30 minutes, twice) stay in bench-data/ of the build (or
# $BENCH_DIR) for the next run. TAPESTAMP_BUILD names another build to measure (bench/README).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
shift || true
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(1 10 30)

. bench/build.sh
bench_build tapestamp-cli make_demo_avi
cli=$build/src/cli/tapestamp-cli
dir=${BENCH_DIR:-$build/bench-data}
mkdir -p "$dir"
out=$(mktemp -d "$dir/tools-out.XXXXXX")
trap 'rm -rf "$out"' EXIT

cc -O2 -o "$out/runstat" bench/runstat.c
# "wall cpu peak_kib" of one run of "$@", its output thrown away.
once() { "$out/runstat" "$@" | awk '{ print $1, $2, $3 }'; }

# pair NAME_A NAME_B -- CMD_A... -- CMD_B...: RUNS alternating runs of each; sets the
# globals a_wall a_cpu a_peak b_wall b_cpu b_peak (best wall, its cpu, largest peak).
pair() {
  local -a one=() two=()
  local side=0 w
  for w in "$@"; do
    if [ "$w" = "--" ]; then side=$((side + 1)); continue; fi
    if [ $side = 1 ]; then one+=("$w"); else two+=("$w"); fi
  done
  a_wall="" b_wall="" a_peak=0 b_peak=0
  for _ in $(seq "$runs"); do
    rm -f "$out"/*.pcm
    read -r wall cpu peak < <(once "${one[@]}")
    if [ -z "$a_wall" ] || awk -v a="$wall" -v b="$a_wall" 'BEGIN { exit !(a < b) }'; then a_wall=$wall a_cpu=$cpu; fi
    if [ "$peak" -gt "$a_peak" ]; then a_peak=$peak; fi
    rm -f "$out"/*.pcm
    read -r wall cpu peak < <(once "${two[@]}")
    if [ -z "$b_wall" ] || awk -v a="$wall" -v b="$b_wall" 'BEGIN { exit !(a < b) }'; then b_wall=$wall b_cpu=$cpu; fi
    if [ "$peak" -gt "$b_peak" ]; then b_peak=$peak; fi
  done
}

# report LABEL_A LABEL_B [FRAMES]: one line per side and the ratios.
report() {
  awk -v la="$1" -v lb="$2" -v n="${3:-0}" -v aw="$a_wall" -v ac="$a_cpu" -v ap="$a_peak" \
      -v bw="$b_wall" -v bc="$b_cpu" -v bp="$b_peak" 'BEGIN {
    per = n > 0 ? sprintf("  %6.1f us/frame", aw * 1e6 / n) : ""
    printf "  %-26s %8.4f s wall %8.4f s cpu %7.1f MiB%s\n", la, aw, ac, ap / 1024, per
    per = n > 0 ? sprintf("  %6.1f us/frame", bw * 1e6 / n) : ""
    printf "  %-26s %8.4f s wall %8.4f s cpu %7.1f MiB%s\n", lb, bw, bc, bp / 1024, per
    printf "  ratio %-20s %8.2f wall        %8.2f cpu\n", "", (bw > 0 ? aw / bw : 0), (bc > 0 ? ac / bc : 0)
  }'
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); build: $build; best of $runs runs"
pair -- "$cli" --help -- true
echo "start (no work)"
report "tapestamp-cli --help" "true"

for minutes in "${lengths[@]}"; do
  avi=$dir/pal_type1_${minutes}min.avi
  dv=$dir/pal_${minutes}min.dv
  [ -f "$avi" ] || "$build/tests/make_demo_avi" --type 1 --minutes "$minutes" "$avi" 2>/dev/null
  [ -f "$dv" ] || ffmpeg -v error -i "$avi" -c copy -f dv -y "$dv"
  frames=$((minutes * 60 * 25))
  cat "$avi" "$dv" >/dev/null  # warm the page cache
  echo
  echo "== $minutes min PAL ($frames frames, $(( $(stat -c %s "$avi") / 1048576 )) MiB)"

  pair -- "$cli" info "$avi" -- mediainfo "$avi"
  echo "info"
  report "tapestamp-cli info" "mediainfo"

  pair -- "$cli" breaks "$avi" -- cat "$avi"
  echo "breaks"
  report "tapestamp-cli breaks" "cat (plain read)" "$frames"

  pair -- "$cli" audio "$dv" "$out/ours.pcm" -- \
    ffmpeg -v error -f dv -i "$dv" -vn -f s16le -c:a pcm_s16le "$out/ffmpeg.pcm"
  echo "audio (raw DV)"
  report "tapestamp-cli audio" "ffmpeg" "$frames"
  "$cli" audio "$dv" "$out/ours.pcm"
  ffmpeg -v error -f dv -i "$dv" -vn -f s16le -c:a pcm_s16le -y "$out/ffmpeg.pcm"
  if cmp -s "$out/ours.pcm" "$out/ffmpeg.pcm"; then echo "  outputs identical"; else echo "  OUTPUTS DIFFER"; fi
done
echo
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
