# bash completion for tvmworld and tvmpack: their subcommands, then each
# subcommand's options, read from the tools' own --help; anything else is
# completed as a file name. Installed as completions/tvmworld and
# completions/tvmpack, each loaded by bash-completion for its command.

# The words of one part of a CLI11 help text: "commands" gives the first
# word of each line under "Subcommands:", "options" every -x and --name.
_tvm_help_words() {
    case $1 in
        commands) awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }' ;;
        options) grep -oE '^[[:space:]]+(-[[:alnum:]],)?--[[:alnum:]][[:alnum:]-]*' | tr ',' '\n' | tr -d '[:blank:]' ;;
    esac
}

_tvm_tool() {
    local cur=${COMP_WORDS[COMP_CWORD]} tool=${COMP_WORDS[0]} command="" i
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -*) ;;
            *) command=${COMP_WORDS[i]}; break ;;
        esac
    done
    local help
    if [[ -z $command ]]; then
        help=$("$tool" --help 2>/dev/null) || return 0
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$(_tvm_help_words options <<<"$help")" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$(_tvm_help_words commands <<<"$help")" -- "$cur")
        fi
    elif [[ $cur == -* ]]; then
        help=$("$tool" "$command" --help 2>/dev/null) || return 0
        mapfile -t COMPREPLY < <(compgen -W "$(_tvm_help_words options <<<"$help")" -- "$cur")
    fi
    return 0
}
complete -o default -F _tvm_tool tvmworld tvmpack
