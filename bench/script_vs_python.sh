#!/usr/bin/env bash
# A loop of 10 million integer additions and comparisons, as a script run by
# tapestamp-cli and as the same loop in python3, timed in the same run.
#   bench/script_vs_python.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
cli="$build/src/cli/tapestamp-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/loop.txt" <<'PAS'
var i, s: Integer;
begin
  s := 0;
  i := 0;
  while i < 10000000 do
  begin
    s := s + 3;
    if s > 1000 then
      s := s - 1000;
    i := i + 1;
  end;
  showmessage(IntToStr(s));
end.
PAS
cat > "$work/loop.py" <<'PY'
s = 0
i = 0
while i < 10000000:
    s = s + 3
    if s > 1000:
        s = s - 1000
    i = i + 1
print(s)
PY
# CPU seconds of the best of three runs.
best() {
  local best=""
  for _ in 1 2 3; do
    local t
    t=$( { /usr/bin/time -f '%U %S' "$@" > "$work/out" ; } 2>&1 | tail -n1 | awk '{print $1 + $2}')
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
script=$(best "$cli" script "$work/loop.txt")
[ "$(cat "$work/out")" = "1000" ] || { echo "script: wrong result $(cat "$work/out")" >&2; exit 1; }
python=$(best python3 "$work/loop.py")
[ "$(cat "$work/out")" = "1000" ] || { echo "python3: wrong result" >&2; exit 1; }
echo "10M additions and comparisons: script ${script}s, python3 ${python}s (CPU, best of 3)"
awk "BEGIN{ printf \"script / python3 = %.2f\n\", $script / $python; exit !($script <= $python) }"
