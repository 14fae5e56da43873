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
#   bench/graphs_vs_tools.sh [MINUTES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
runs=${2:-1}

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
trap 'rm -rf "$out"' EXIT
cli=build/src/cli/tapestamp-cli
font=$(fc-match -f '%{file}' 'Liberation Sans' 2>/dev/null || true)

now() { date +%s.%N; }
# Best wall time over the runs of "$@", the output folder emptied before each.
timed() {
  local best="" t0 t1 t
  for _ in $(seq "$runs"); do
    rm -rf "${out:?}"/* "$out"/.[!.]* 2>/dev/null || true
    t0=$(now)
    "$@" >/dev/null 2>&1
    t1=$(now)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
# Peak resident memory (KiB) of one of our commands, given as to `ours`.
peak() {
  rm -rf "${out:?}"/*
  /usr/bin/time -f %M "$cli" run "$@" --yes --overwrite --save-folder "$out" 2>&1 >/dev/null | tail -n 1
}
ours() { "$cli" run "$@" --yes --overwrite --save-folder "$out"; }
report() {  # name, our time, reference time, target ratio, peak KiB
  printf '%-34s ours %8.2f s  reference %8.2f s  ratio %5.2f (target <= %s)  peak %6.1f MiB\n' \
    "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)" "$4" "$(echo "$5 / 1024" | bc -l)"
}

cat "$type2" "$type1" "$mpeg4" >/dev/null  # warm the page cache
printf 'files: %s, %s, %s (%d min PAL)\n' "$type2" "$type1" "$mpeg4" "$minutes"

ref=$(timed cp "$type2" "$out/copy.avi")
for c in "ConvertirDV1 $type2" "ConvertirDV2 $type1" "Convertir16x9 $type2" "DecalerHoraire --param 0.5 $type2"; do
  # shellcheck disable=SC2086
  report "$c" "$(timed ours $c)" "$ref" 1.2 "$(peak $c)"
done
# One scene: the whole file.
"$cli" run CreerScnByIntervalle --param 100000 --yes --overwrite "$type2" >/dev/null 2>&1
report "CutScenes (one scene)" "$(timed ours CutScenes "$type2")" "$ref" 1.2 "$(peak CutScenes "$type2")"

ref=$(timed ffmpeg -v error -y -i "$type2" -vn -c:a pcm_s16le "$out/ref.wav")
report "ExtraireAudio" "$(timed ours ExtraireAudio "$type2")" "$ref" 1.0 "$(peak ExtraireAudio "$type2")"

ref=$(timed ffmpeg -v error -y -i "$mpeg4" -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000 "$out/ref.avi")
report "RecompresserDV2 (MPEG-4)" "$(timed ours RecompresserDV2 "$mpeg4")" "$ref" 1.0 "$(peak RecompresserDV2 "$mpeg4")"

ref=$(timed ffmpeg -v error -y -i "$type2" -vf "drawtext=fontfile=$font:text='%{pts\\:hms}':x=500:y=480:fontsize=28:fontcolor=white" \
  -c:v dvvideo -pix_fmt yuv420p -c:a copy "$out/ref.avi")
report "Incruster" "$(timed ours Incruster "$type2")" "$ref" 1.0 "$(peak Incruster "$type2")"

ref=$(timed ffmpeg -v error -y -i "$type2" -vf scale=720:480,fps=30000/1001 -c:v dvvideo -pix_fmt yuv411p -c:a copy "$out/ref.avi")
report "ConvertirNTSC" "$(timed ours ConvertirNTSC "$type2")" "$ref" 1.0 "$(peak ConvertirNTSC "$type2")"

ref=$(timed ffmpeg -v error -i "$type2" -vf "select='gt(scene,0.3)'" -f null -)
report "CreerScnByContenu" "$(timed ours CreerScnByContenu "$type2")" "$ref" 1.0 "$(peak CreerScnByContenu "$type2")"
rm -f "${type2%.avi}.scn"  # left by CreerScnByIntervalle
