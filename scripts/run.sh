#!/usr/bin/env bash
# Installs what is missing, builds, and shows Tapestamp on demo files: the desktop program
# on a demo folder when a display is available, otherwise the command-line tool on a demo
# file (the scenes, i.e. recording breaks, and the per-frame metadata of a DV type 2 AVI file).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh >/dev/null
demo=build/demo/demo_type2.avi
mkdir -p build/demo
build/tests/make_demo_avi "$demo"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The camcorder samples, when present, wrapped into AVI files beside the demo file.
  for f in ../shared/samples/*.dv; do
    [ -e "$f" ] || continue
    ffmpeg -loglevel error -y -i "$f" -c copy -f avi "build/demo/$(basename "${f%.dv}").avi" || true
  done
  echo "run: a display is available: starting the desktop program on the folder build/demo"
  exec build/src/app/tapestamp build/demo
fi

echo "run: no display: running the command-line demo instead of the desktop program"
echo "== tapestamp-cli breaks $demo"
build/src/cli/tapestamp-cli breaks "$demo"
echo "== tapestamp-cli frames $demo (first lines)"
build/src/cli/tapestamp-cli frames "$demo" | head -n 12
