#!/usr/bin/env bash
# Configures and builds Tapestamp with Ninja.
#   scripts/build.sh            release build with debug info in build/
#   scripts/build.sh --asan     AddressSanitizer + UBSan build in build-asan/
#   scripts/build.sh --fuzz     clang libFuzzer build in build-fuzz/
# Extra arguments after the mode are passed to ninja (targets, -j).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
flags=()
case "${1:-}" in
  --asan) dir=build-asan; flags=(-DTAPESTAMP_ASAN=ON -DCMAKE_BUILD_TYPE=Debug); shift ;;
  --fuzz) dir=build-fuzz; flags=(-DTAPESTAMP_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
                                 -DCMAKE_CXX_COMPILER=clang++); shift ;;
esac

if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
fi
cmake --build "$dir" -- "$@"
