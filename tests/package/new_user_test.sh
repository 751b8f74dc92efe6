#!/usr/bin/env bash
# The package as a new user meets it: unpacked into a scratch root, its bin on PATH, an empty home.
#   tests/package/new_user_test.sh PACKAGE.deb
# kalend started in the home shows today (in tmux) and makes its data directory there; klics list
# works from another directory; man renders every page without a warning; the completion is there.
set -euo pipefail
deb=$(realpath "$1")
scratch=$(mktemp -d /tmp/kalend-package-XXXXXX)
trap 'tmux -L "${scratch##*/}" kill-server 2>/dev/null || true; rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg -x "$deb" "$root"
mkdir "$scratch/home" "$scratch/elsewhere"
user=(env -i "PATH=$root/usr/bin:/usr/bin:/bin" "HOME=$scratch/home" TERM=xterm-256color LANG=C.UTF-8)
fail() {
  echo "package check: $*" >&2
  exit 1
}

# kalend in the home, in a terminal of 80x25: today's date at the top, Esc to leave.
sock=${scratch##*/}
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
  "cd '$scratch/home' && ${user[*]} kalend; echo status=\$?; sleep 600"
today=$(date +%m/%d/%y)
seen=""
for _ in $(seq 100); do
  seen=$(tmux -L "$sock" capture-pane -p)
  grep -q "Today-> .* $today" <<<"$seen" && break
  sleep 0.1
done
grep -q "Today-> .* $today" <<<"$seen" || fail "kalend did not show today ($today):"$'\n'"$seen"
tmux -L "$sock" send-keys Escape
for _ in $(seq 100); do
  seen=$(tmux -L "$sock" capture-pane -p)
  grep -q 'status=' <<<"$seen" && break
  sleep 0.1
done
grep -q 'status=0' <<<"$seen" || fail "kalend did not end with status 0:"$'\n'"$seen"
data=$scratch/home/.local/share/kalend
[ -f "$data/klconfig.fle" ] && [ -f "$data/kalend.idx" ] || fail "no data directory made in $data"
[ "$(find "$scratch/home" -maxdepth 1 ! -name .local ! -path "$scratch/home" | wc -l)" -eq 0 ] ||
  fail "kalend left files in the home itself"

# klics from another directory, on the same files.
(cd "$scratch/elsewhere" && "${user[@]}" klics list --days 7 >/dev/null) || fail "klics list failed"
(cd "$scratch/elsewhere" && "${user[@]}" klics next >/dev/null; [ $? -le 1 ]) || fail "klics next failed"

# Every manual page renders, and without a warning.
pages=("$root"/usr/share/man/man1/*.1.gz)
[ ${#pages[@]} -eq 5 ] || fail "expected five manual pages, found ${#pages[@]}"
for page in "${pages[@]}"; do
  out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed"
  [ -z "$out" ] || fail "man -l $page: $out"
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^EXIT STATUS' || fail "$page has no EXIT STATUS"
done
[ -f "$root/usr/share/bash-completion/completions/klics" ] || fail "no bash completion for klics"
echo "package check: the package works for a new user"
