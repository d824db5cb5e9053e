# bash completion for tessera, the chunk-file tool.
_tessera() {
    local cur prev words cword
    _init_completion -n = || return

    local commands="tree cat unpack pack compress decompress check"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    if [[ $cur == -* ]]; then
        local options="--help"
        case $command in
            tree | check) options+=" --json" ;;
            pack) options+=" --plain" ;;
            compress | decompress) options+=" --force" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    case $command in
        unpack)
            # FILE, then the folder to unpack into.
            if ((cword - i >= 2)); then _filedir -d; else _filedir; fi ;;
        pack)
            if ((cword - i == 1)); then _filedir -d; else _filedir; fi ;;
        *) _filedir ;;
    esac
}
complete -F _tessera tessera
