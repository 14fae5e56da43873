#!/usr/bin/env bash
# Scene details through the preview player: 100 scenes spread over a 30-minute PAL type 2 file
# (seek, datecode, thumbnail), time per scene on the main thread and from a worker thread.
#   bench/scenedetails_bench.sh [MINUTES]
# The file is made in a temporary folder and removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-30}

. bench/build.sh
bench_build make_demo_avi scenedetails_bench
dir=$(mktemp -d /tmp/scenedetails.XXXXXX)
trap 'rm -rf "$dir"' EXIT
file=$dir/pal_${minutes}min.avi
$build/tests/make_demo_avi --minutes "$minutes" "$file"
cat "$file" >/dev/null  # warm the page cache, as for a file the user has just listed
$build/bench/scenedetails_bench "$file"
