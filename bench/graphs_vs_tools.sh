#!/usr/bin/env bash
# Runs the graph commands of `tapestamp-cli run` on a PAL file (10 minutes unless told) and
# the same work done by the reference tool, side by side in the same run, and reports the
# ratio of wall times and our peak memory:
#   stream copies (type 2 -> 1, type 1 -> 2, 16:9, datecode shift, one scene cut) against `cp`
#     (target: at most 1.2 x);
#   sound to WAVE against `ffmpeg -vn -c:a pcm_s16le` (at most 1.0 x);
#   an MPEG-4 AVI recompressed to DV against `ffmpeg -c:v dvvideo` (at most 1.0 x);
#   the datecode burnt in against ffmpeg decoding, drawing with drawtext, encoding (at most 1.0 x);
#   PAL to NTSC against `ffmpeg -vf scale=720:480,fps=30000/1001 -c:v dvvideo` (at most 1.0 x);
#   scenes by content against `ffmpeg -vf "select='gt(scene,0.3)'" -f null -` (at most 1.0 x);
#   peak memory of every command under 128 MiB.
# Each pair runs alternately, RUNS times (best of each kept); CPU times are given beside the
# wall times, since others may share the machine: the load average is printed before and
# after, and figures are only comparable at a low load.
#   bench/graphs_vs_tools.sh [MINUTES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
runs=${2:-2}

bash scripts/build.sh tapestamp-cli make_demo_avi >/dev/null
dir=${BENCH_DIR:-build/bench-data}
mkdir -p "$dir"
type2=$dir/pal_type2_${minutes}min.avi
type1=$dir/pal_type1_${minutes}min.avi
mpeg4=$dir/pal_mpeg4_${minutes}min.avi
[ -f "$type2" ] || build/tests/make_demo_avi --type 2 --minutes "$minutes" "$type2"
[ -f "$type1" ] || build/tests/make_demo_avi --type 1 --minutes "$minutes" "$type1"
[ -f "$mpeg4" ] || ffmpeg -v error -i "$type2" -c:v mpeg4 -q:v 4 -c:a pcm_s16le "$mpeg4"
out=$dir/graphs-out
rm -rf "$out"
mkdir -p "$out"
trap 'rm -rf "$out" "$out.time"' EXIT
cli=build/src/cli/tapestamp-cli
font=$(fc-match -f '%{file}' 'Liberation Sans' 2>/dev/null || true)

# Wall time, CPU time (user + system) and peak resident memory of one command, from GNU
# time (the same figures as `/usr/bin/time -v`), as "wall cpu KiB"; the output folder is
# emptied first.
measure() {
  rm -rf "${out:?}"/* "$out"/.[!.]* 2>/dev/null || true
  /usr/bin/time -f '%e %U %S %M' -o "$out.time" "$@" >/dev/null 2>&1
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$out.time"
}
# race NAME TARGET OURS_ARGS REFERENCE_COMMAND: ours and the reference alternately, RUNS
# times each (which goes first alternates too), and the best of each; the ratios of wall
# and CPU times and our peak memory (the largest of the runs).
race() {
  local name=$1 target=$2 args=$3 reference=$4
  local bw="" bc="" rw="" rc="" peak=0 w c m i
  for i in $(seq "$runs"); do
    for side in ours ref; do
      if [ $((i % 2)) = 0 ]; then side=$([ "$side" = ours ] && echo ref || echo ours); fi
      if [ "$side" = ours ]; then
        # shellcheck disable=SC2086
        read -r w c m < <(measure "$cli" run $args --yes --overwrite --save-folder "$out")
        [ "$m" -gt "$peak" ] && peak=$m
        if [ -z "$bw" ] || [ "$(echo "$w < $bw" | bc -l)" = 1 ]; then bw=$w; bc=$c; fi
      else
        read -r w c m < <(measure bash -c "exec $reference")
        if [ -z "$rw" ] || [ "$(echo "$w < $rw" | bc -l)" = 1 ]; then rw=$w; rc=$c; fi
      fi
    done
  done
  printf '%-28s ours %7.2f s (cpu %6.2f)  reference %7.2f s (cpu %6.2f)  ratio %5.2f (target <= %s; cpu %5.2f)  peak %6.1f MiB\n' \
    "$name" "$bw" "$bc" "$rw" "$rc" "$(echo "$bw / $rw" | bc -l)" "$target" "$(echo "$bc / $rc" | bc -l)" \
    "$(echo "$peak / 1024" | bc -l)"
}
load() { printf 'load average (1, 5, 15 min) %s on %s cores\n' "$(cut -d' ' -f1-3 /proc/loadavg)" "$(nproc)"; }

cat "$type2" "$type1" "$mpeg4" >/dev/null  # warm the page cache
printf 'files: %s, %s, %s (%d min PAL)\n' "$type2" "$type1" "$mpeg4" "$minutes"

load
ref="cp '$type2' '$out/copy.avi'"
for c in "ConvertirDV1 $type2" "ConvertirDV2 $type1" "Convertir16x9 $type2" "DecalerHoraire --param 0.5 $type2"; do
  race "${c%% *}" 1.2 "$c" "$ref"
done
# One scene: the whole file.
"$cli" run CreerScnByIntervalle --param 100000 --yes --overwrite "$type2" >/dev/null 2>&1
race "CutScenes (one scene)" 1.2 "CutScenes $type2" "$ref"

race ExtraireAudio 1.0 "ExtraireAudio $type2" "ffmpeg -v error -y -i '$type2' -vn -c:a pcm_s16le '$out/ref.wav'"
race "RecompresserDV2 (MPEG-4)" 1.0 "RecompresserDV2 $mpeg4" \
  "ffmpeg -v error -y -i '$mpeg4' -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000 '$out/ref.avi'"
race Incruster 1.0 "Incruster $type2" \
  "ffmpeg -v error -y -i '$type2' -vf \"drawtext=fontfile=$font:text='%{pts\\:hms}':x=500:y=480:fontsize=28:fontcolor=white\" -c:v dvvideo -pix_fmt yuv420p -c:a copy '$out/ref.avi'"
race ConvertirNTSC 1.0 "ConvertirNTSC $type2" \
  "ffmpeg -v error -y -i '$type2' -vf scale=720:480,fps=30000/1001 -c:v dvvideo -pix_fmt yuv411p -c:a copy '$out/ref.avi'"
race CreerScnByContenu 1.0 "CreerScnByContenu $type2" \
  "ffmpeg -v error -i '$type2' -vf \"select='gt(scene,0.3)'\" -f null -"
load
rm -f "${type2%.avi}.scn"  # left by CreerScnByIntervalle
