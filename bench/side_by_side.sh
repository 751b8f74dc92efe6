#!/usr/bin/env bash
# Kalend! beside tmux and calcurse in one run (bench_side_by_side): installs the peers from Debian when
# they are missing, builds, and runs it.  Arguments go to the benchmark: [--klics] [idle seconds] [cat MiB]
# [rounds].
set -euo pipefail
cd "$(dirname "$0")/.."
missing=()
command -v tmux >/dev/null || missing+=(tmux)
command -v calcurse >/dev/null || missing+=(calcurse)
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
scripts/build >/dev/null
klics=()
[ "${1:-}" = "--klics" ] && klics=(--klics) && shift
exec build/bench/bench_side_by_side "${klics[@]}" build/dist/Kalend! build/dist "$@"
