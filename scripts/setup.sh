#!/usr/bin/env bash
# Installs every Debian package Tapestamp needs to build, test, benchmark and fuzz.
# Idempotent: prints nothing and installs nothing when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-multimedia-dev
  libavcodec-dev libavformat-dev libswscale-dev libswresample-dev libavutil-dev
  libxlsxwriter-dev libzip-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation
  clang libclang-rt-14-dev
  ffmpeg dvgrab mediainfo
  bc time
  # The desktop program's screenshots under a real X server, with a window manager and
  # real keys.
  xvfb xauth imagemagick openbox xdotool
  # Checks the desktop entries we install and write (the "Send To" entry).
  desktop-file-utils
  # The Debian package (cpack -G DEB: dpkg-shlibdeps, file) and its checks: lintian, the
  # AppStream metainfo, the manual pages as man shows them, the bash completion.
  dpkg-dev file lintian appstream man-db bash-completion
  # Only for the tests that open our office documents with programs we did not write.
  libreoffice-calc-nogui libreoffice-writer-nogui python3-openpyxl python3-odf python3-docx poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
