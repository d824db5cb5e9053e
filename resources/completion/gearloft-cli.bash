# bash completion for gearloft-cli, the level equipment program.
_gearloft_cli() {
    local cur prev words cword
    _init_completion || return

    local switches="--pistol --shoulder-cannon --disk --grappling-hook --medicomp --jet-pack"
    case $prev in
        --game)
            _filedir -d
            return ;;
        --pistol | --shoulder-cannon | --disk | --grappling-hook | --medicomp | --jet-pack)
            COMPREPLY=($(compgen -W "on off" -- "$cur"))
            return ;;
        --spears)
            return ;;
    esac

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --game) ((i++)) ;;
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--game --help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "list set restore" -- "$cur"))
        fi
        return
    fi

    case $command in
        list) COMPREPLY=($(compgen -W "--json --help" -- "$cur")) ;;
        set)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$switches --spears --help" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "all" -- "$cur"))
            fi ;;
        restore)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--help" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "all" -- "$cur"))
            fi ;;
    esac
}
complete -F _gearloft_cli gearloft-cli
