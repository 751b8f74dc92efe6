#!/usr/bin/env bash
# cmake --install under a prefix chosen at install time: everything lands under it, and klics there
# exports and imports with the klics-ical installed beside it (not one of another installation).
#   tests/package/install_prefix_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
scratch=$(mktemp -d /tmp/kalend-prefix-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "install check: $*" >&2
  exit 1
}
cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/log" || fail "$(cat "$scratch/log")"
outside=$(grep '^-- \(Installing\|Up-to-date\): ' "$scratch/log" | grep -v -- ": $scratch/prefix/" || true)
[ -z "$outside" ] || fail "installed outside the prefix:"$'\n'"$outside"

mkdir "$scratch/data"
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\nUID:u1@t\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260105T100000\r\nDTEND:20260105T110000\r\nSUMMARY:Dentist\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' >"$scratch/in.ics"
klics=(env -i "HOME=$scratch" "$scratch/prefix/bin/klics" -d "$scratch/data")
"${klics[@]}" import --from 2026-01-01 --to 2026-01-31 "$scratch/in.ics" >/dev/null || fail "klics import failed"
"${klics[@]}" export | grep -q '^SUMMARY:Dentist' || fail "klics export did not give the record back"
echo "install check: the installation under the prefix works"
