#!/usr/bin/env bash
# scripts/check-layers on a copy of the tree: it passes as the tree stands, fails on each include planted
# against the order (naming the line), and lets a program's main see the host.
set -euo pipefail
source_dir=$1
check=$source_dir/scripts/check-layers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source_dir/src" "$work/"
fail() { echo "FAILED: $*" >&2; exit 1; }

"$check" "$work" >/dev/null || fail "the tree as it stands"

plant() {  # file, include: the check must fail and name the file's first line
  cp "$work/src/$1" "$work/saved"
  sed -i "1i #include \"$2\"" "$work/src/$1"
  if out=$("$check" "$work" 2>&1); then fail "$2 in $1 passed"; fi
  grep -qF "src/$1:1:" <<<"$out" || fail "$2 in $1 not named: $out"
  mv "$work/saved" "$work/src/$1"
}
plant planner/day_view.cpp host/terminal.h     # the host above the programs' mains
plant store/database.cpp planner/planner.h     # upward
plant screen/help.cpp store/database.h         # upward, from below the store
plant pc/machine.cpp screen/video.h            # the machine sees nothing above it
plant host/terminal.cpp store/settings.h       # the host knows no appointments
plant ics/files.cpp screen/window.h            # klics has no screen
plant config/menu.cpp resident/alarm.h         # klconfig stands on the store and the screen only
plant setup/install.cpp planner/planner.h

sed -i '1i #include "host/run.h"' "$work/src/config/main.cpp"
"$check" "$work" >/dev/null || fail "a main that sees the host"

mkdir "$work/src/stray" && echo '#include "pc/pc.h"' >"$work/src/stray/x.cpp"
if "$check" "$work" >/dev/null 2>&1; then fail "a folder that is no layer passed"; fi
echo "check-layers: passes on the tree, fails on every planted include"
