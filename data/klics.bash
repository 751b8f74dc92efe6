# bash completion for klics: its commands, the options each takes, directories, calendar files and
# dates as YYYY-MM-DD (today and the days of the coming week).

_klics_dates() {
    local i
    for i in 0 1 2 3 4 5 6 7; do
        date -d "+$i day" +%F 2>/dev/null
    done
}

_klics() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -d | -o | --from | --to | --vdir | --format | --days) ((i++)) ;;
            export | import | list | next) command=${COMP_WORDS[i]}; break ;;
        esac
    done
    COMPREPLY=()
    case $prev in
        --from | --to)
            mapfile -t COMPREPLY < <(compgen -W "$(_klics_dates)" -- "$cur")
            return ;;
        -d | --vdir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        -o)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --days)
            mapfile -t COMPREPLY < <(compgen -W "1 7 14 31" -- "$cur")
            return ;;
        --format)
            return ;;
    esac
    local words
    case $command in
        "") words="export import list next -d --help --version" ;;
        export) words="--from --to -o --vdir" ;;
        import) words="--from --to --vdir" ;;
        list) words="--from --days --format --json" ;;
        next) words="--format" ;;
    esac
    if [[ $command == import && $cur != -* ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -X '!*.[iI][cC][sS]' -- "$cur"; compgen -d -- "$cur")
        return
    fi
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}

complete -F _klics klics
