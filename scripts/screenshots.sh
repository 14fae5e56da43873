#!/usr/bin/env bash
# Screenshots of the desktop program under a real X server (xvfb-run): the main window in
# each view mode with real camcorder files, the about and settings pages, the help window
# and the full screen. The DV samples of ../shared/samples (raw .dv) are wrapped into AVI
# files with ffmpeg, beside a demo file of three recordings.
#   scripts/screenshots.sh [OUTDIR]      (default build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-build/screenshots}
bash scripts/build.sh app_screenshots make_demo_avi >/dev/null
demo=build/screenshots-demo
rm -rf "$demo"
mkdir -p "$demo" "$out"
for f in ../shared/samples/*.dv; do
  [ -e "$f" ] || continue
  ffmpeg -loglevel error -y -i "$f" -c copy -f avi "$demo/$(basename "${f%.dv}").avi"
done
build/tests/make_demo_avi "$demo/demo_type2.avi" >/dev/null
export XDG_CONFIG_HOME="$PWD/build/screenshots-config"
xvfb-run -a -s "-screen 0 1280x900x24" build/tests/app_screenshots "$out" "$demo"
