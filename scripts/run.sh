#!/usr/bin/env bash
# Installs what is missing, builds, and runs the command-line tool on a demo file:
# the scenes (recording breaks) and the per-frame metadata of a DV type 2 AVI file.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh >/dev/null
demo=build/demo/demo_type2.avi
mkdir -p build/demo
build/tests/make_demo_avi "$demo"
echo "== tapestamp-cli breaks $demo"
build/src/cli/tapestamp-cli breaks "$demo"
echo "== tapestamp-cli frames $demo (first lines)"
build/src/cli/tapestamp-cli frames "$demo" | head -n 12
