# Sourced by the bench scripts: chooses the build to measure.
#   bench_build TARGET...   with TAPESTAMP_BUILD set, uses that build folder as it is (nothing is
#                           built; it must hold the targets); otherwise builds the targets in
#                           build/ as scripts/build.sh does, under the shared build lock when
#                           other builds use one. Sets $build to the folder.
bench_build() {
  if [ -n "${TAPESTAMP_BUILD:-}" ]; then
    build=${TAPESTAMP_BUILD%/}
    if [ ! -d "$build" ]; then
      echo "TAPESTAMP_BUILD: no build folder $build" >&2
      exit 2
    fi
    return 0
  fi
  build=build
  local lock=/tmp/tapestamp-build.lock
  if [ -e "$lock" ]; then flock "$lock" bash scripts/build.sh "$@" >/dev/null
  else bash scripts/build.sh "$@" >/dev/null; fi
}
