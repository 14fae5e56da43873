#!/usr/bin/env bash
# Runs the reading and writing commands of tapestamp-cli over the real camcorder samples and
# over files made by the fixture builders, and records a checksum of everything each run
# gives: standard output, standard error, exit status and the written file. Recording once
# and checking after a change shows whether any output moved by a single byte.
#   tests/tools/compare_outputs.sh record DIR   writes DIR/checksums.txt (inputs in DIR/inputs)
#   tests/tools/compare_outputs.sh check DIR    runs again and compares with DIR/checksums.txt
# The inputs are made once and kept in DIR, so a check reads the very files the record read.
# CLI and MAKE_DEMO name the programs (default: those of build/).
set -euo pipefail
cd "$(dirname "$0")/../.."
mode=${1:-}
dir=${2:-}
if [ -z "$dir" ] || { [ "$mode" != record ] && [ "$mode" != check ]; }; then
  echo "usage: $0 record|check DIR" >&2
  exit 2
fi
cli=$(realpath "${CLI:-build/src/cli/tapestamp-cli}")
make_demo=$(realpath "${MAKE_DEMO:-build/tests/make_demo_avi}")
samples=${SAMPLES:-../shared/samples}
mkdir -p "$dir/inputs"
dir=$(realpath "$dir")
inputs=$dir/inputs

# Inputs: the raw samples, builder files of both types and systems (with recording breaks),
# one short enough to end inside a frame, and AVI files that ffmpeg wraps the samples in.
make_inputs() {
  for f in "$samples"/*.dv; do
    [ -f "$f" ] && cp -n "$f" "$inputs/"
  done
  [ -f "$inputs/pal_type1.avi" ] || "$make_demo" --type 1 --seconds 16 "$inputs/pal_type1.avi"
  [ -f "$inputs/pal_type2.avi" ] || "$make_demo" --type 2 --seconds 16 "$inputs/pal_type2.avi"
  [ -f "$inputs/ntsc_type1.avi" ] || "$make_demo" --type 1 --ntsc --seconds 9 "$inputs/ntsc_type1.avi"
  [ -f "$inputs/ntsc_type2.avi" ] || "$make_demo" --type 2 --ntsc --seconds 9 "$inputs/ntsc_type2.avi"
  if [ ! -f "$inputs/pal_type2_cut.avi" ]; then
    local size
    size=$(stat -c %s "$inputs/pal_type2.avi")
    head -c $((size / 2 + 1001)) "$inputs/pal_type2.avi" >"$inputs/pal_type2_cut.avi"
  fi
  for f in "$samples"/dv-toolbox_sony_good_quality.dv "$samples"/video-tools_sony_perfect.dv; do
    local name
    name=$inputs/ffmpeg_$(basename "$f" .dv).avi
    [ -f "$f" ] && [ ! -f "$name" ] &&
      ffmpeg -v error -f dv -i "$f" -c copy -map 0 -fflags +bitexact -y "$name"
  done
  return 0
}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# One line: the label, the exit status and the checksums of stdout, stderr and the output
# file (or "-" when none was written). Paths in messages are those of DIR, the same each run.
run() {
  local label=$1
  shift
  local status=0
  rm -f "$out/file"
  (cd "$inputs" && "$cli" "$@" >"$out/stdout" 2>"$out/stderr") || status=$?
  local file=-
  [ -f "$out/file" ] && file=$(sha256sum <"$out/file" | cut -c1-16)
  printf '%s status=%s stdout=%s stderr=%s file=%s\n' "$label" "$status" \
    "$(sha256sum <"$out/stdout" | cut -c1-16)" "$(sha256sum <"$out/stderr" | cut -c1-16)" "$file"
}

record_all() {
  for path in "$inputs"/*; do
    local f
    f=$(basename "$path")
    run "frames $f" frames "$f"
    run "frames --audio $f" frames --audio "$f"
    run "breaks $f" breaks "$f"
    run "info --json $f" info --json "$f"
    run "copy $f" copy "$f" "$out/file"
    run "copy --type2 $f" copy --type2 "$f" "$out/file"
    run "shift $f" shift --hours 25.5 "$f" "$out/file"
    run "shift back $f" shift --hours -3 "$f" "$out/file"
    run "audio $f" audio "$f" "$out/file"
    run "audio --pair 2 $f" audio --pair 2 "$f" "$out/file"
  done
}

make_inputs
case $mode in
  record)
    record_all >"$dir/checksums.txt"
    echo "recorded $(wc -l <"$dir/checksums.txt") runs in $dir/checksums.txt"
    ;;
  check)
    record_all >"$out/now.txt"
    if diff -u "$dir/checksums.txt" "$out/now.txt"; then
      echo "all $(wc -l <"$out/now.txt") runs give the recorded outputs"
    else
      echo "outputs differ from the record" >&2
      exit 1
    fi
    ;;
esac
