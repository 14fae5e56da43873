#!/usr/bin/env bash
# Compares the DV decoder and encoder filters with ffmpeg on the same frames:
#   decode  our graph (AVI splitter -> DV Video Decoder, RGB24) against
#           `ffmpeg -i FILE -an -f null -` (planar YUV, no conversion) and the same with
#           `-pix_fmt bgr24` (the RGB pictures our decoder delivers);
#   encode  25 decoded pictures fed FRAMES times in turn through our DV Video Encoder against
#           ffmpeg's dvvideo encoder on the same pictures (rawvideo, looped), both with
#           interlaced DCT and their default threads.
# Two files: the builder's demo file (flat test pictures) and a camera-like one made by ffmpeg
# (moving test pattern with grain), both 20 s of PAL DV type 2.
# Each figure is the best of RUNS runs (wall clock); processor time is shown beside it, as it
# suffers less from other work on the machine. Ratios above 1 mean we are faster.
#   bench/dvcodec_vs_ffmpeg.sh [RUNS] [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
frames=${2:-500}

flock /tmp/tapestamp-build.lock bash scripts/build.sh dvcodec_bench make_demo_avi >/dev/null
bench=build/bench/dvcodec_bench
dir=${BENCH_DIR:-build/bench-data}
mkdir -p "$dir"
demo=$dir/pal_type2_20s.avi
detail=$dir/pal_detail_20s.avi
[ -f "$demo" ] || build/tests/make_demo_avi --type 2 --seconds 20 "$demo" >/dev/null
[ -f "$detail" ] || ffmpeg -v error -f lavfi -i "testsrc2=s=720x576:r=25,noise=alls=10:allf=t" -t 20 \
  -c:v dvvideo -pix_fmt yuv420p -f avi -y "$detail"
raw=$dir/pictures.bgr

# best_ours CMD...: best "seconds cpu fps peak" of $runs runs of our bench program.
best_ours() {
  local best=""
  for _ in $(seq "$runs"); do
    local line
    line=$("$@" | awk '/^frames/ {print $4, $6, $8, $10}')
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN {exit !(a < b)}'; then best=$line; fi
  done
  echo "$best"
}

# best_ffmpeg ARGS...: best "seconds cpu peak_mib" of $runs runs, from ffmpeg's -benchmark.
best_ffmpeg() {
  local best=""
  for _ in $(seq "$runs"); do
    local out line
    out=$(ffmpeg -hide_banner -nostats -benchmark "$@" 2>&1 >/dev/null)
    line=$(echo "$out" | awk '
      /bench: utime/ {for (i = 1; i <= NF; i++) {split($i, kv, "="); v[kv[1]] = kv[2] + 0}}
      /bench: maxrss/ {split($2, kv, "="); rss = kv[2] + 0}
      END {printf "%.3f %.3f %.1f", v["rtime"], v["utime"] + v["stime"], rss / 1024}')
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN {exit !(a < b)}'; then best=$line; fi
  done
  echo "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (a > 0 ? b / a : 0)}'; }

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for file in "$demo" "$detail"; do
  n=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$file")
  echo
  echo "== $(basename "$file") ($n frames)"

  read -r s c fps peak <<<"$(best_ours "$bench" decode "$file")"
  read -r fs fc fpeak <<<"$(best_ffmpeg -i "$file" -an -f null -)"
  read -r gs gc gpeak <<<"$(best_ffmpeg -i "$file" -an -pix_fmt bgr24 -f null -)"
  printf 'decode  ours (RGB24)      %6.3f s  cpu %6.3f s  %7.1f fps  peak %5.1f MiB\n' "$s" "$c" "$fps" "$peak"
  printf 'decode  ffmpeg (YUV)      %6.3f s  cpu %6.3f s  %7.1f fps  peak %5.1f MiB  ratio %s (cpu %s)\n' \
    "$fs" "$fc" "$(awk -v n="$n" -v t="$fs" 'BEGIN {print n / t}')" "$fpeak" "$(ratio "$s" "$fs")" "$(ratio "$c" "$fc")"
  printf 'decode  ffmpeg (bgr24)    %6.3f s  cpu %6.3f s  %7.1f fps  peak %5.1f MiB  ratio %s (cpu %s)\n' \
    "$gs" "$gc" "$(awk -v n="$n" -v t="$gs" 'BEGIN {print n / t}')" "$gpeak" "$(ratio "$s" "$gs")" "$(ratio "$c" "$gc")"

  read -r s c fps peak <<<"$(best_ours "$bench" encode "$file" "$frames" --raw "$raw")"
  loops=$(( (frames + 24) / 25 - 1 ))
  read -r es ec epeak <<<"$(best_ffmpeg -f rawvideo -pix_fmt bgr24 -s 720x576 -r 25 -stream_loop "$loops" \
    -i "$raw" -frames:v "$frames" -c:v dvvideo -flags +ildct -pix_fmt yuv420p -f null -)"
  printf 'encode  ours              %6.3f s  cpu %6.3f s  %7.1f fps  peak %5.1f MiB\n' "$s" "$c" "$fps" "$peak"
  printf 'encode  ffmpeg            %6.3f s  cpu %6.3f s  %7.1f fps  peak %5.1f MiB  ratio %s (cpu %s, target >= 0.90)\n' \
    "$es" "$ec" "$(awk -v n="$frames" -v t="$es" 'BEGIN {print n / t}')" "$epeak" "$(ratio "$s" "$es")" "$(ratio "$c" "$ec")"
done
rm -f "$raw"
