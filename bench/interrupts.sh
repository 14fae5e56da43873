#!/usr/bin/env bash
# Interrupts `tapestamp-cli info`, `copy` and `shift` at random times with SIGINT, SIGTERM or
# SIGKILL, RUNS times (default 100), on a built DV type 1 file of about 2 GB (10 minutes of
# PAL) and a small type 2 file whose codec code is "CDVC". After each run it checks that:
#   - every source keeps its bytes' size and its modification and change times (the bytes
#     themselves are compared by SHA-256 at the start and the end);
#   - the output folder holds nothing but the outputs of runs that finished (exit 0), each
#     complete (its frame count read back equals the source's); they are then removed.
# Prints one line per run and the figures at the end; exit status 1 when any check failed.
#   bench/interrupts.sh [RUNS] [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-100}
minutes=${2:-10}

build=${TAPESTAMP_BUILD:-build}  # not built here: the build of the last scripts/build.sh
cli=${CLI:-$build/src/cli/tapestamp-cli}
demo=${DEMO:-$build/tests/make_demo_avi}
dir=${BENCH_DIR:-$build/bench-data}
mkdir -p "$dir"
big=$dir/pal_type1_${minutes}min.avi
[ -f "$big" ] || "$demo" --type 1 --minutes "$minutes" "$big"
small=$dir/pal_type2_cdvc.avi
if [ ! -f "$small" ]; then
  "$demo" --type 2 --seconds 20 "$small.tmp"
  # The codec code of the video stream (handler and compression) becomes "CDVC".
  python3 - "$small.tmp" <<'EOF'
import sys
path = sys.argv[1]
with open(path, 'r+b') as f:
    head = f.read(16384)
    f.seek(0)
    f.write(head.replace(b'dvsd', b'CDVC'))
EOF
  mv "$small.tmp" "$small"
fi
out=$(mktemp -d "$dir/interrupts-out.XXXXXX")
trap 'rm -rf "$out"' EXIT

times_of() { stat -c '%s %Y.%y %Z.%z' "$1"; }
frames_of() { { "$cli" frames "$1" 2>/dev/null || true; } | tail -n +2 | wc -l; }
sources=("$big" "$small")
declare -A times sums frames
for s in "${sources[@]}"; do
  times[$s]=$(times_of "$s")
  sums[$s]=$(sha256sum "$s" | cut -d' ' -f1)
  frames[$s]=$(frames_of "$s")
done
echo "sources: $big (${frames[$big]} frames, $(stat -c %s "$big") bytes), $small (${frames[$small]} frames)"

failures=0
declare -A count
finished=0 interrupted=0 leftovers=0 changed=0 incomplete=0
fail() { echo "  FAILED: $*"; failures=$((failures + 1)); }

for i in $(seq "$runs"); do
  commands=(info copy shift)
  signals=(INT TERM KILL)
  command=${commands[RANDOM % 3]}
  signal=${signals[RANDOM % 3]}
  source=${sources[RANDOM % 2]}
  target=$out/out$i.avi
  case $command in
    info) delay_ms=$((5 + RANDOM % 150)); args=(info "$source") ;;
    copy) delay_ms=$((20 + RANDOM % 4000)); args=(copy "$source" "$target") ;;
    shift) delay_ms=$((20 + RANDOM % 4000)); args=(shift --hours 1 "$source" "$target") ;;
  esac
  count[$command.$signal]=$(( ${count[$command.$signal]:-0} + 1 ))
  "$cli" "${args[@]}" >/dev/null 2>"$out/.stderr" &
  pid=$!
  sleep "$(printf '0.%03d' "$delay_ms")"
  kill -s "$signal" "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  if [ "$status" = 0 ]; then outcome=finished; finished=$((finished + 1)); else outcome="status $status"; interrupted=$((interrupted + 1)); fi
  echo "run $i: $command $(basename "$source") $signal after ${delay_ms} ms: $outcome"

  for s in "${sources[@]}"; do
    if [ "$(times_of "$s")" != "${times[$s]}" ]; then
      fail "$s changed: $(times_of "$s") (was ${times[$s]})"; changed=$((changed + 1))
    fi
  done
  rm -f "$out/.stderr"
  mapfile -t left < <(ls -A "$out")
  for f in "${left[@]}"; do
    if [ "$status" = 0 ] && [ "$out/$f" = "$target" ]; then
      got=$(frames_of "$target")
      [ "$got" = "${frames[$source]}" ] || { fail "$f has $got frames, not ${frames[$source]}"; incomplete=$((incomplete + 1)); }
    else
      fail "left behind: $f"; leftovers=$((leftovers + 1))
    fi
    rm -f "$out/$f"
  done
done

for s in "${sources[@]}"; do
  [ "$(sha256sum "$s" | cut -d' ' -f1)" = "${sums[$s]}" ] || { fail "$s: bytes changed"; changed=$((changed + 1)); }
done

echo
echo "runs: $runs (finished before the signal: $finished, interrupted: $interrupted)"
for key in $(printf '%s\n' "${!count[@]}" | sort); do echo "  $key: ${count[$key]}"; done
echo "sources changed: $changed; files left behind: $leftovers; incomplete outputs: $incomplete"
[ "$failures" = 0 ]
