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
# Each figure is the best of RUNS runs (wall clock), with the slowest beside it; the runs of
# ours and ffmpeg's alternate, so that both meet the same load from other work. Processor time
# (of the best run) is shown too, as it suffers less from that load. Ratios above 1 mean we
# are faster.
#   bench/dvcodec_vs_ffmpeg.sh [RUNS] [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
frames=${2:-500}

. bench/build.sh
bench_build dvcodec_bench make_demo_avi
bench=$build/bench/dvcodec_bench
dir=${BENCH_DIR:-$build/bench-data}
mkdir -p "$dir"
demo=$dir/pal_type2_20s.avi
detail=$dir/pal_detail_20s.avi
[ -f "$demo" ] || $build/tests/make_demo_avi --type 2 --seconds 20 "$demo" >/dev/null
[ -f "$detail" ] || ffmpeg -v error -f lavfi -i "testsrc2=s=720x576:r=25,noise=alls=10:allf=t" -t 20 \
  -c:v dvvideo -pix_fmt yuv420p -f avi -y "$detail"
raw=$dir/pictures.bgr

# ours_once CMD...: "seconds cpu fps peak" of one run of our bench program.
ours_once() { "$@" | awk '/^frames/ {print $4, $6, $8, $10}'; }

# ffmpeg_once ARGS...: "seconds cpu peak_mib" of one run, from ffmpeg's -benchmark.
ffmpeg_once() {
  ffmpeg -hide_banner -nostats -benchmark "$@" 2>&1 >/dev/null | awk '
    /bench: utime/ {for (i = 1; i <= NF; i++) {split($i, kv, "="); v[kv[1]] = kv[2] + 0}}
    /bench: maxrss/ {split($2, kv, "="); rss = kv[2] + 0}
    END {printf "%.3f %.3f %.1f", v["rtime"], v["utime"] + v["stime"], rss / 1024}'
}

# rounds NAME CMD... [-- NAME CMD...]...: runs the commands in turn, $runs rounds, so that
# each sees the same load; NAME holds each line ("seconds ...") in the order of the runs.
# Every command is one of ours_once or ffmpeg_once with its arguments.
declare -A result
rounds() {
  local -a names=() starts=() lengths=() words=("$@")
  local i=0
  while [ $i -lt ${#words[@]} ]; do
    names+=("${words[$i]}"); i=$((i + 1)); starts+=($i)
    local n=0
    while [ $i -lt ${#words[@]} ] && [ "${words[$i]}" != "--" ]; do i=$((i + 1)); n=$((n + 1)); done
    lengths+=($n); i=$((i + 1))
  done
  for k in "${!names[@]}"; do result[${names[$k]}]=""; done
  for _ in $(seq "$runs"); do
    for k in "${!names[@]}"; do
      result[${names[$k]}]+="$("${words[@]:${starts[$k]}:${lengths[$k]}}")"$'\n'
    done
  done
}

# best NAME: the line of the fastest run, then the slowest run's seconds.
best() {
  printf '%s' "${result[$1]}" | awk 'NF {if (best == "" || $1 < b) {b = $1; best = $0}; if ($1 > w) w = $1}
    END {print best, w}'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (a > 0 ? b / a : 0)}'; }

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for file in "$demo" "$detail"; do
  n=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$file")
  echo
  echo "== $(basename "$file") ($n frames)"

  rounds ours ours_once "$bench" decode "$file" -- \
    yuv ffmpeg_once -i "$file" -an -f null - -- \
    bgr ffmpeg_once -i "$file" -an -pix_fmt bgr24 -f null -
  read -r s c fps peak sw <<<"$(best ours)"
  read -r fs fc fpeak fw <<<"$(best yuv)"
  read -r gs gc gpeak gw <<<"$(best bgr)"
  printf 'decode  ours (RGB24)      %6.3f s (worst %6.3f)  cpu %6.3f s  %7.1f fps  peak %5.1f MiB\n' "$s" "$sw" "$c" "$fps" "$peak"
  printf 'decode  ffmpeg (YUV)      %6.3f s (worst %6.3f)  cpu %6.3f s  %7.1f fps  peak %5.1f MiB  ratio %s (cpu %s)\n' \
    "$fs" "$fw" "$fc" "$(awk -v n="$n" -v t="$fs" 'BEGIN {print n / t}')" "$fpeak" "$(ratio "$s" "$fs")" "$(ratio "$c" "$fc")"
  printf 'decode  ffmpeg (bgr24)    %6.3f s (worst %6.3f)  cpu %6.3f s  %7.1f fps  peak %5.1f MiB  ratio %s (cpu %s)\n' \
    "$gs" "$gw" "$gc" "$(awk -v n="$n" -v t="$gs" 'BEGIN {print n / t}')" "$gpeak" "$(ratio "$s" "$gs")" "$(ratio "$c" "$gc")"

  # The pictures to encode are written by our first run.
  ours_once "$bench" encode "$file" 25 --raw "$raw" >/dev/null
  loops=$(( (frames + 24) / 25 - 1 ))
  rounds ours ours_once "$bench" encode "$file" "$frames" -- \
    enc ffmpeg_once -f rawvideo -pix_fmt bgr24 -s 720x576 -r 25 -stream_loop "$loops" -i "$raw" \
      -frames:v "$frames" -c:v dvvideo -flags +ildct -pix_fmt yuv420p -f null -
  read -r s c fps peak sw <<<"$(best ours)"
  read -r es ec epeak ew <<<"$(best enc)"
  printf 'encode  ours              %6.3f s (worst %6.3f)  cpu %6.3f s  %7.1f fps  peak %5.1f MiB\n' "$s" "$sw" "$c" "$fps" "$peak"
  printf 'encode  ffmpeg            %6.3f s (worst %6.3f)  cpu %6.3f s  %7.1f fps  peak %5.1f MiB  ratio %s (cpu %s, target >= 0.90)\n' \
    "$es" "$ew" "$ec" "$(awk -v n="$frames" -v t="$es" 'BEGIN {print n / t}')" "$epeak" "$(ratio "$s" "$es")" "$(ratio "$c" "$ec")"
done
echo
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$raw"
