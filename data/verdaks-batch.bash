# bash completion for verdaks-batch
_verdaks_batch() {
    local cur prev words cword
    _init_completion -s || return

    case $prev in
        --mode)
            COMPREPLY=($(compgen -W 'replace insert-start insert-end delete find lower-names
                lower-links sitemap' -- "$cur"))
            return ;;
        --case)
            COMPREPLY=($(compgen -W 'remove-formatting lower upper sentence title toggle' -- "$cur"))
            return ;;
        --format)
            COMPREPLY=($(compgen -W 'sitemap.html urllist.txt sitemap.xml' -- "$cur"))
            return ;;
        --encoding)
            COMPREPLY=($(compgen -W 'auto utf-8 windows-1251 koi8-r koi8-u ibm866 iso-8859-5
                x-mac-cyrillic' -- "$cur"))
            return ;;
        --output)
            _filedir -d
            return ;;
        --text1-file | --text2-file | --header-file | --footer-file | --report | --report-other)
            _filedir
            return ;;
        --select)
            # A name in the source folder: the argument that is neither an
            # option nor an option's value.
            local i folder=
            for ((i = 1; i < ${#words[@]}; i++)); do
                ((i == cword)) && continue
                [[ ${words[i]} == -* ]] && continue
                case ${words[i - 1]} in
                    --mode | --case | --text1 | --text2 | --text1-file | --text2-file | --output | \
                        --select | --site-address | --format | --header-file | --footer-file | --encoding | \
                        --report | --report-other) continue ;;
                esac
                folder=${words[i]/#\~/$HOME}
            done
            [[ -d $folder ]] && COMPREPLY=($(cd -- "$folder" && compgen -f -- "$cur"))
            return ;;
        --text1 | --text2 | --site-address)
            return ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--mode --case --text1 --text2 --text1-file --text2-file --output
            --all-files --recursive --ignore-case --regex --dry-run --diff --select --site-address --format --header-file --footer-file --encoding --report
            --report-other --undo --undo-list --no-undo --check-links --fix-case --help' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir -d
}
complete -F _verdaks_batch verdaks-batch
