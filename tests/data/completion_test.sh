#!/usr/bin/env bash
# klics's bash completion: what it offers after each kind of word.
set -u
source "$1"
cd "$(mktemp -d)"
trap 'rm -rf "$PWD"' EXIT
mkdir cal && touch phone.ics notes.txt
failed=0
offers() {  # offers "WORDS BEFORE THE CURSOR" "WORD AT THE CURSOR" EXPECTED...
    read -r -a COMP_WORDS <<<"klics $1"
    COMP_WORDS+=("$2")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _klics
    local got="${COMPREPLY[*]:-}" want="${*:3}"
    if [ "$got" != "$want" ]; then
        echo "klics $1 '$2': offered '$got', expected '$want'" >&2
        failed=1
    fi
}
offers "" "" export import list next -d --help --version
offers "" "l" list
offers "-d cal" "e" export
offers "list" "--" --from --days --format --json
offers "next" "" --format
offers "export --from 2027-01-01" "--t" --to
offers "import" "" phone.ics cal
offers "-d" "c" cal
today=$(date +%F)
offers "list --from" "$today" "$today"
[ "$(date -d '+7 day' +%F)" = "$(read -r -a COMP_WORDS <<<"klics list --from"; COMP_WORDS+=(""); COMP_CWORD=3; _klics; echo "${COMPREPLY[7]}")" ] || { echo "a week of dates expected" >&2; failed=1; }
exit $failed
