#!/usr/bin/env bash
# Builds the libFuzzer targets and runs one of them, or all in turn.
#   scripts/fuzz.sh [TARGET] [SECONDS]     (default: every target, 60 s each)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh --fuzz >/dev/null
seconds=${2:-60}
targets=("${1:-}")
[ -z "${targets[0]}" ] && targets=($(cd fuzz && ls *_fuzz.cpp | sed 's/\.cpp$//'))
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$t" ] && seeds=("fuzz/seeds/$t")
  echo "fuzz: $t for ${seconds}s" >&2
  build-fuzz/fuzz/$t "$corpus" "${seeds[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -artifact_prefix=build-fuzz/"$t"- -print_final_stats=1 2>&1 | tail -n 12
done
