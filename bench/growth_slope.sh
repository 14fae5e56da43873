#!/usr/bin/env bash
# Costs that must grow with the work and no faster, at 10k, 100k and 1M:
#  - `info PLAYLIST` over a playlist of missing files (each one listed and reported), in the
#    order a saved playlist has and shuffled;
#  - a script appending to a string in a loop (`s := s + 'ab'`);
# and the peak memory of `info` on a playlist of one 10 MB line. Prints the time per item
# at each size: flat columns mean linear cost.
#   bench/growth_slope.sh [SIZES...]      (default: 10000 100000 1000000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${TAPESTAMP_BUILD:-$here/../build}
if [ -z "${TAPESTAMP_BUILD:-}" ]; then
  if [ -e /tmp/tapestamp-build.lock ]; then
    flock /tmp/tapestamp-build.lock bash "$here/../scripts/build.sh" tapestamp-cli >/dev/null
  else
    bash "$here/../scripts/build.sh" tapestamp-cli >/dev/null
  fi
fi
cli="$build/src/cli/tapestamp-cli"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "CPU-seconds peak-KiB" of one run (user + system: the machine may be shared), its
# output thrown away.
measure() {
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" > /dev/null 2>&1 || true
  tail -n1 "$work/time" | awk '{ printf "%.2f %s\n", $1 + $2, $3 }'
}

per_item() {  # seconds count -> microseconds per item
  awk -v s="$1" -v n="$2" 'BEGIN { printf "%.2f", s * 1e6 / n }'
}

printf '%-9s %-22s %10s %12s %12s\n' size case "CPU s" "us/item" "peak MiB"
for n in "${sizes[@]}"; do
  seq -f "$work/missing/tape%07g.avi" 1 "$n" > "$work/sorted.txt"
  shuf "$work/sorted.txt" > "$work/shuffled.txt"
  for order in sorted shuffled; do
    read -r s kib < <(measure "$cli" info "$work/$order.txt")
    printf '%-9s %-22s %10s %12s %12s\n' "$n" "info playlist $order" "$s" "$(per_item "$s" "$n")" \
      "$(awk -v k="$kib" 'BEGIN { printf "%.0f", k / 1024 }')"
  done
  cat > "$work/append.pas" <<PAS
var s: string; i: Integer;
begin
  s := '';
  for i := 1 to $n do
    s := s + 'ab';
  showmessage(IntToStr(Length(s)));
end.
PAS
  read -r s kib < <(measure "$cli" script --max-steps 0 "$work/append.pas")
  printf '%-9s %-22s %10s %12s %12s\n' "$n" "script s := s + 'ab'" "$s" "$(per_item "$s" "$n")" \
    "$(awk -v k="$kib" 'BEGIN { printf "%.0f", k / 1024 }')"
done

# One line of 10 MB: its memory should be a small multiple of the line.
head -c 10000000 /dev/zero | tr '\0' 'x' > "$work/long.txt"
read -r s kib < <(measure "$cli" info "$work/long.txt")
printf '%-9s %-22s %10s %12s %12s\n' "10 MB" "info one long line" "$s" "-" \
  "$(awk -v k="$kib" 'BEGIN { printf "%.0f", k / 1024 }')"
