#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh           normal build
#   scripts/test.sh --asan    under AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
dir=build
mode=()
if [ "${1:-}" = "--asan" ]; then
  dir=build-asan
  mode=(--asan)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
fi
bash scripts/build.sh "${mode[@]}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j2
