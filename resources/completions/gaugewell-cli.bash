# bash completion for gaugewell-cli

_gaugewell_cli()
{
    local cur prev words cword
    _init_completion || return

    local word command="" format=""
    for word in "${words[@]:1:cword-1}"; do
        case $word in
            status | watch | history | prices | limits) command=$word ;;
            --json | --waybar) format=$word ;;
            -h | --help | --version) return ;;
        esac
    done

    case $prev in
        --at | --cap | --days)
            # A time, an amount or a number of days: nothing to offer.
            return
            ;;
        --by)
            local kinds="project session model"
            [[ $command == history ]] && kinds="project model"
            mapfile -t COMPREPLY < <(compgen -W "$kinds" -- "$cur")
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        local options="--help --version"
        [[ -z $format ]] && options+=" --json"
        [[ -z $format && $command != history && $command != prices && $command != limits ]] && options+=" --waybar"
        [[ $command != prices ]] && options+=" --cap"
        [[ $command != watch && $command != prices ]] && options+=" --at"
        [[ $command == history || $command == limits ]] && options+=" --days"
        [[ $command != watch && $command != prices && $command != limits && $format != --waybar ]] && options+=" --by"
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    [[ -z $command ]] && mapfile -t COMPREPLY < <(compgen -W "status watch history prices limits" -- "$cur")
}
complete -F _gaugewell_cli gaugewell-cli
