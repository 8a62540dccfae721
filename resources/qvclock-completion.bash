# bash completion for qvclock: its commands, each command's options and their fixed values.
# Installed as /usr/share/bash-completion/completions/qvclock; needs nothing but bash.
# Clock targets are not completed: that would take a scan of the network.

_qvclock_commands="scan status set network reboot firmware dump load test identify"

# The options of a command (empty: before the command).
_qvclock_options()
{
    local common="--interface --range --directed --rate --no-broadcast --force --timeout --parallel --json --quiet --verbose --log --help"
    local targets="--all --from --ip"
    case $1 in
        scan) echo "$common --ip --csv" ;;
        status | reboot | identify) echo "$common $targets" ;;
        set) echo "$common $targets --time --zone --dst --ntp --ntp-every --format --colon --intensity --dry-run" ;;
        network) echo "$common --all --from --ip --mask --gateway --dhcp --dns1 --dns2 --name --port --announce --dry-run" ;;
        firmware | load) echo "$common $targets --dry-run" ;;
        dump) echo "$common $targets --dir --out" ;;
        test) echo "$common $targets --config" ;;
        *) echo "--help --version" ;;
    esac
}

# Options that take a value (the next word, or after '=').
_qvclock_takes_value()
{
    case $1 in
        --interface | --range | --directed | --rate | --timeout | --parallel | --log | --from | --ip | --time | --zone | --dst | --ntp | \
            --ntp-every | --format | --colon | --intensity | --mask | --gateway | --dns1 | --dns2 | --name | \
            --port | --announce | --dir | --out | --config) return 0 ;;
    esac
    return 1
}

_qvclock_files()
{
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen "$@"))
}

_qvclock()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}

    # The command: the first word that is neither an option nor an option's value.
    local command= i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -* ]]; then
            if [[ ${COMP_WORDS[i + 1]} == "=" ]]; then
                ((i += 2))
            elif [[ $word != *=* ]] && _qvclock_takes_value "$word"; then
                ((i += 1))
            fi
        elif [[ " $_qvclock_commands " == *" $word "* ]]; then
            command=$word
            break
        fi
    done

    # An option's value: after the option, or after '=' ("--time=now" is one word, or three
    # where '=' breaks words).
    local option= prefix=
    if [[ $cur == "=" ]]; then
        option=$prev cur=
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}
    elif _qvclock_takes_value "$prev"; then
        option=$prev
    fi

    COMPREPLY=()
    if [[ -n $option ]]; then
        case $option in
            --time) COMPREPLY=($(compgen -W "now" -- "$cur")) ;;
            --zone) COMPREPLY=($(compgen -W "host UTC+ UTC-" -- "$cur")) ;;
            --dst) COMPREPLY=($(compgen -W "host off" -- "$cur")) ;;
            --ntp) COMPREPLY=($(compgen -W "off" -- "$cur")) ;;
            --format) COMPREPLY=($(compgen -W "12 24" -- "$cur")) ;;
            --colon) COMPREPLY=($(compgen -W "on flash off" -- "$cur")) ;;
            --intensity) COMPREPLY=($(compgen -W "auto dim $(echo {1..15})" -- "$cur")) ;;
            --interface) COMPREPLY=($(compgen -W "$(ls /sys/class/net 2>/dev/null)" -- "$cur")) ;;
            --log | --from | --out | --config) _qvclock_files -f -- "$cur" ;;
            --dir) _qvclock_files -d -- "$cur" ;;
        esac
        [[ -n $prefix ]] && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
        return 0
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_qvclock_options "$command")" -- "$cur"))
    elif [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$_qvclock_commands" -- "$cur"))
    elif [[ $command == firmware ]]; then
        # The image: Intel HEX files, and folders to look into.
        _qvclock_files -f -X '!*.[hH][eE][xX]' -- "$cur"
        local IFS=$'\n'
        COMPREPLY+=($(compgen -d -- "$cur"))
    elif [[ $command == load ]]; then
        _qvclock_files -f -- "$cur"
    fi
    return 0
}

complete -F _qvclock qvclock
