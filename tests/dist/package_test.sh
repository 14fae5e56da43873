#!/usr/bin/env bash
# The Debian package of a build: made with cpack as the README says, checked for its files
# and computed dependencies, unpacked into a scratch root (dpkg -x, no installation), and the
# programs run from there: --version of both, and tapestamp-cli info on a camcorder sample
# with the module loaded from the scratch root. The installed desktop entry, metainfo and manual pages
# are validated, and lintian, when present, must report no error.
#   package_test.sh BUILD_DIR SAMPLE     (SAMPLE missing: a demo file made by the build)
# Exit status 77 (skipped) where the dpkg tools are missing.
set -euo pipefail

build=$1
sample=$2
for tool in dpkg-deb dpkg-shlibdeps cpack; do
  if ! command -v "$tool" >/dev/null; then
    echo "package test skipped: $tool is missing (not a Debian system with dpkg-dev)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
fi
debs=("$work"/out/tapestamp_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no tapestamp_*.deb: $(ls "$work/out")"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

# Every part of an installation, in its Debian place.
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for path in ./usr/bin/tapestamp ./usr/bin/tapestamp-cli \
    ./usr/lib/tapestamp/libtapestamp-cli-files.so ./usr/lib/tapestamp/libtapestamp-cli-batch.so \
    ./usr/share/applications/tapestamp.desktop ./usr/share/icons/hicolor/scalable/apps/tapestamp.svg \
    ./usr/share/metainfo/org.veltrane.tapestamp.metainfo.xml \
    ./usr/share/man/man1/tapestamp.1.gz ./usr/share/man/man1/tapestamp-cli.1.gz \
    ./usr/share/bash-completion/completions/tapestamp ./usr/share/bash-completion/completions/tapestamp-cli \
    ./usr/share/doc/tapestamp/copyright ./usr/share/doc/tapestamp/changelog.gz; do
  grep -qxF "$path" <<<"$contents" || fail "$path is not in the package"
done
# The libraries the programs and modules link, found by dpkg-shlibdeps.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libavcodec; do
  grep -q "$package" <<<"$depends" || fail "Depends lacks $package: $depends"
done

# info lists AVI files: the raw DV sample wrapped into one by ffmpeg, as a user's capture
# tool would; without the sample or ffmpeg, a demo file of the build.
if [ -f "$sample" ] && command -v ffmpeg >/dev/null; then
  ffmpeg -loglevel error -i "$sample" -c copy -f avi "$work/sample.avi"
  sample=$work/sample.avi
else
  sample=$work/demo_type2.avi
  "$build/tests/make_demo_avi" "$sample" >/dev/null
fi

root=$work/root
dpkg -x "$deb" "$root"
out=$("$root/usr/bin/tapestamp-cli" --version)
[ "$out" = "tapestamp-cli (Tapestamp) $version" ] || fail "tapestamp-cli --version printed \"$out\", the package is $version"
out=$(env DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM= "$root/usr/bin/tapestamp" --version)
[ "$out" = "Tapestamp $version en" ] || fail "tapestamp --version printed \"$out\", the package is $version"
echo "installed: $("$root/usr/bin/tapestamp-cli" --version)"

# info on a sample, the command's module taken from the scratch root.
LD_DEBUG=files LD_DEBUG_OUTPUT=$work/ld "$root/usr/bin/tapestamp-cli" info --csv "$sample" >"$work/info.csv" ||
  fail "tapestamp-cli info failed on $sample"
cat "$work/info.csv"
# The sample's row, with the datecode of its first frame read.
row=$(grep "$(basename "$sample")" "$work/info.csv") || fail "info does not list $sample"
grep -Eq ',[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},' <<<"$row" ||
  fail "info read no datecode in $sample: $row"
loaded=$(grep -ho 'file=[^ ]*/libtapestamp-cli-files\.so ' "$work"/ld.* | head -n 1 | sed 's/^file=//; s/ $//')
[ "$(realpath -m "$loaded")" = "$root/usr/lib/tapestamp/libtapestamp-cli-files.so" ] ||
  fail "info loaded its module from \"$loaded\", not from the scratch root"

# What the desktop and the software centres read, and the manual pages as man shows them.
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/tapestamp.desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/org.veltrane.tapestamp.metainfo.xml" ||
    fail "appstreamcli validate"
fi
if command -v man >/dev/null; then
  for page in tapestamp tapestamp-cli; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
  done
fi
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  cat "$work/lintian.log"
  if grep -q '^E:' "$work/lintian.log"; then
    fail "lintian reports errors"
  fi
else
  echo "lintian is not installed: the package was not linted"
fi
echo "package test: passed"
