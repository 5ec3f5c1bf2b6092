# bash completion for parvolane-search                     -*- shell-script -*-
#
# The first word picks the subcommand; without one the options are the
# search's. File names are offered after --results, after --plot (SVG and PNG)
# and for apply's input file.

_parvolane_search()
{
    local cur prev words cword split
    _init_completion -s || return

    local subcommand=search
    case ${words[1]-} in
        search | rules | apply) subcommand=${words[1]} ;;
    esac

    case $prev in
        --results | --correlation)
            _filedir
            return
            ;;
        --meff-method)
            COMPREPLY=($(compgen -W "nyholt liji gao galwey" -- "$cur"))
            return
            ;;
        --pc-method)
            COMPREPLY=($(compgen -W "rule bonferroni simes fisher stouffer holm-min" -- "$cur"))
            return
            ;;
        --adjust)
            COMPREPLY=($(compgen -W "none bonferroni holm bh by adafilter-bonferroni adafilter-bh" -- "$cur"))
            return
            ;;
        --log-p)
            COMPREPLY=($(compgen -W "log10 ln" -- "$cur"))
            return
            ;;
        --plot)
            _filedir '@(svg|png)'
            return
            ;;
        --alpha | --tests | --k-fixed | --alpha-fixed | --precision | \
            --tests-to | --effect | --single-power | --with-effect | \
            --column | --columns | --id | --rho | --simulations | --seed | --meff)
            return
            ;;
    esac
    $split && return

    local options
    case $subcommand in
        search)
            options="--alpha --tests --k-fixed --alpha-fixed --precision
                --replicated --tests-to --results --json --plot --rho
                --correlation --simulations --seed --two-sided --help"
            ;;
        rules)
            options="--alpha --tests --precision --replicated --effect
                --single-power --with-effect --json --plot --rho --correlation
                --simulations --seed --two-sided --help"
            ;;
        apply)
            options="--alpha --k-fixed --alpha-fixed --precision --replicated
                --pc-method --profile --adjust --target --column
                --decimal-comma --log-p --rows --columns --id --json --plot --rho
                --correlation --simulations --seed --two-sided --meff
                --meff-method --help"
            ;;
    esac

    if [[ $cur == -* ]]; then
        ((cword == 1)) && options+=" --version"
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif ((cword == 1)); then
        COMPREPLY=($(compgen -W "search rules apply" -- "$cur"))
    elif [[ $subcommand == apply ]]; then
        _filedir
    fi
} &&
    complete -F _parvolane_search parvolane-search

# ex: filetype=sh
