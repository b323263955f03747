# bash completion for tarnwick-cli: commands, options, configuration fields
# and remote paths. Commands and options come from the program's own help,
# remote names from a quiet "ls" of the signed-in client; where that would
# need a typed password it fails on the closed standard input and nothing is
# offered.

_tarnwick_cli_roots=("My Folder" "Shared Folder" "マイフォルダ" "共有フォルダ")

_tarnwick_cli_commands() {
    "$1" --help 2>/dev/null </dev/null | sed -n '2,/^PATH:/s/^  \([a-z][a-z-]*\).*/\1/p' | sort -u
}

# The options in the first column of a help text ("  -y, --yes   ...").
_tarnwick_cli_options() {
    sed -n 's/^  \(-[^ ,]*\(, -[^ ]*\)\{0,1\}\).*/\1/p' | tr ',' '\n' | tr -d ' ' | grep -v '^--opt=' | sed 's/=.*//'
}

_tarnwick_cli_looks_remote() {
    local root
    for root in "${_tarnwick_cli_roots[@]}"; do
        [[ "$root/" == "$1"* || "$1" == "$root/"* ]] && return 0
    done
    return 1
}

_tarnwick_cli_remote() {
    local program=$1 cur=$2 root folder name
    if [[ "$cur" != */* ]]; then
        for root in "${_tarnwick_cli_roots[@]}"; do
            [[ "$root/" == "$cur"* ]] && COMPREPLY+=("$root/")
        done
        return
    fi
    folder=${cur%/*}
    local IFS=$'\n'
    for name in $("$program" --no ls -- "$folder" 2>/dev/null </dev/null); do
        [[ "$folder/$name" == "$cur"* ]] && COMPREPLY+=("$folder/$name")
    done
}

_tarnwick_cli() {
    local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} command="" i
    # The word as the program will see it: without the opening quote or the
    # backslashes before spaces.
    cur=${cur#[\"\']}
    cur=${cur//\\ / }
    for ((i = 1; i < COMP_CWORD; i++)); do
        case "${COMP_WORDS[i]}" in
            --transfers | --retries) ((i++)) ;;
            -*) ;;
            *) command=${COMP_WORDS[i]}; break ;;
        esac
    done
    COMPREPLY=()
    if [[ -z "$command" ]]; then
        if [[ "$cur" == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$("$program" --help 2>/dev/null </dev/null | _tarnwick_cli_options)" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$(_tarnwick_cli_commands "$program")" -- "$cur")
        fi
        return
    fi
    if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$("$program" help "$command" 2>/dev/null </dev/null | _tarnwick_cli_options) --help" -- "$cur")
        return
    fi
    local position=$((COMP_CWORD - i))
    case "$command" in
        help) mapfile -t COMPREPLY < <(compgen -W "$(_tarnwick_cli_commands "$program")" -- "$cur"); return ;;
        config)
            if ((position == 1)); then
                mapfile -t COMPREPLY < <(compgen -W "show get set" -- "$cur")
            elif ((position == 2)); then
                mapfile -t COMPREPLY < <(compgen -W "$("$program" config show 2>/dev/null </dev/null | sed 's/ = .*//')" -- "$cur")
            fi
            return ;;
        device) ((position == 1)) && mapfile -t COMPREPLY < <(compgen -W "show new save" -- "$cur"); return ;;
        chmod)
            if ((position == 1)); then
                mapfile -t COMPREPLY < <(compgen -W "on off" -- "$cur")
                return
            fi ;;
        login | logout | whoami | passwd | prints | print-delete | shell) return ;;
    esac
    compopt -o filenames 2>/dev/null
    if _tarnwick_cli_looks_remote "$cur"; then
        _tarnwick_cli_remote "$program" "$cur"
        [[ ${#COMPREPLY[@]} -eq 1 && "${COMPREPLY[0]}" == */ ]] && compopt -o nospace 2>/dev/null
    elif [[ "$command" == get || "$command" == put ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

complete -F _tarnwick_cli tarnwick-cli
