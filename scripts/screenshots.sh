#!/usr/bin/env bash
# Screenshots of the desktop program under a real X server (xvfb-run) with a window manager
# (openbox, so that windows get their title bars and are placed as on a desktop): the main
# window in each view mode with real camcorder files, the about and settings pages, the
# help window, the dialogs and tool windows, a command run, and the full screen. Every
# window three times: OUTDIR/light (100 %), OUTDIR/dark (100 %, the palette of a dark
# desktop theme) and OUTDIR/scale150 (QT_SCALE_FACTOR=1.5). Then the program itself,
# started on the files and driven by real keys (xdotool), as OUTDIR/<mode>/keys-*.png.
# The DV samples of ../shared/samples (raw .dv) are wrapped into AVI files with ffmpeg,
# beside a demo file of three recordings.
#   scripts/screenshots.sh [OUTDIR]      (default build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-build/screenshots}
bash scripts/build.sh app_screenshots make_demo_avi tapestamp >/dev/null
for tool in xvfb-run openbox xdotool import; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

# A fresh folder of files for each pass: a run writes beside them.
demo=build/screenshots-demo
make_demo() {
  rm -rf "$demo"
  mkdir -p "$demo"
  for f in ../shared/samples/*.dv; do
    [ -e "$f" ] || continue
    ffmpeg -loglevel error -y -i "$f" -c copy -f avi "$demo/$(basename "${f%.dv}").avi"
  done
  build/tests/make_demo_avi "$demo/demo_type2.avi" >/dev/null
}

# Runs "$@" on a 1280 x 900 X server with openbox.
on_desktop() {
  xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    openbox >/dev/null 2>&1 &
    wm=$!
    sleep 1
    "$@"
    status=$?
    kill $wm 2>/dev/null
    exit $status' on_desktop "$@"
}

# The program as a user starts it, on the demo folder, driven by keys: the first window,
# the help (F1) and the settings page (F10).
keys_pass() {
  local dir=$1
  build/src/app/tapestamp "$demo" &
  local app=$!
  local win=""
  for _ in $(seq 1 50); do
    win=$(xdotool search --sync --onlyvisible --pid "$app" --name "Tapestamp" 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && break
    sleep 0.2
  done
  sleep 3
  import -window root "$dir/keys-start.png"
  if [ -n "$win" ]; then
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    xdotool key --window "$win" F1
    sleep 1.5
    import -window root "$dir/keys-help.png"
    xdotool key F1
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    xdotool key --window "$win" F10
    sleep 1
    import -window root "$dir/keys-settings.png"
  fi
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  ls "$dir"/keys-*.png
}
export -f keys_pass
export demo

export XDG_CONFIG_HOME="$PWD/build/screenshots-config"
for mode in light dark scale150; do
  rm -rf "$XDG_CONFIG_HOME"
  mkdir -p "$out/$mode"
  make_demo
  case $mode in
    light) on_desktop build/tests/app_screenshots "$out/$mode" "$demo" ;;
    dark) on_desktop build/tests/app_screenshots --dark "$out/$mode" "$demo" ;;
    scale150) QT_SCALE_FACTOR=1.5 on_desktop build/tests/app_screenshots "$out/$mode" "$demo" ;;
  esac
  # The program's own start: no store of settings yet, so it would ask where to keep them
  # when it closes; it is ended instead.
  rm -rf "$XDG_CONFIG_HOME"
  make_demo
  case $mode in
    scale150) QT_SCALE_FACTOR=1.5 on_desktop bash -c 'keys_pass "$0"' "$out/$mode" ;;
    dark) ;;  # the program takes the desktop's palette; there is no dark desktop here
    *) on_desktop bash -c 'keys_pass "$0"' "$out/$mode" ;;
  esac
done
