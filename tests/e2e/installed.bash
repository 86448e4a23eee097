# Checks of an installed Tarnwick, shared by install_test.sh (the install rules, under a
# temporary prefix) and .ci/check-package (the Debian package, installed with apt). Source
# checks.bash first.
#
#   check_installed_files PREFIX FILES   FILES (one per line, absolute) are exactly
#                                        installed_files.txt under PREFIX
#   check_stripped PROGRAM               no symbol table, no debug sections
#   check_man_page PAGE PROGRAM          the page's OPTIONS (gzip-compressed roff) describe every
#                                        long option of every command's help
#   check_unit UNIT PROGRAM              the watch's unit starts PROGRAM
#   check_watch_completion LOAD          in a fresh bash where the code LOAD has loaded
#                                        tarnwick's completion, "tarnwick wa" completes to
#                                        "watch"

installed_files_list="$(dirname "${BASH_SOURCE[0]}")/installed_files.txt"

check_installed_files() {
    local prefix=$1 files=$2
    expect "installed files under $prefix" "$(sort <<<"$files")" \
        "$(sed "s|^|$prefix/|" "$installed_files_list" | sort)"
}

check_stripped() {
    local sections
    sections=$(readelf -S -W "$1")
    expect "$1: debug sections" "$(grep -o '\.debug_[a-z_]*' <<<"$sections" | sort -u)" ""
    expect "$1: symbol table" "$(grep -o '\.symtab' <<<"$sections")" ""
}

check_man_page() {
    local page=$1 program=$2 options help commands command option tag
    options=$(gzip -dc "$page" | sed -n '/^\.SH OPTIONS/,/^\.SH /p')
    help=$("$program" --help)
    commands=$(awk '/^Available Commands:/ {on = 1; next} on && !NF {exit} on {print $1}' <<<"$help")
    for command in $commands; do
        help+=$'\n'$("$program" help "$command")
    done
    for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
        tag="\\fB${option//-/\\-}\\fR"
        check "man page describes $option" "no $tag under OPTIONS in $page" \
            grep -qF -- "$tag" <<<"$options"
    done
}

check_unit() {
    expect "the unit starts the installed program" \
        "$(sed -n 's/^ExecStart="\([^"]*\)".*/\1/p' "$1")" "$2"
}

check_watch_completion() {
    local candidates
    candidates=$(bash --norc --noprofile -c '
        eval "$1" >/dev/null 2>&1
        function=$(complete -p tarnwick 2>/dev/null | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
        [[ -n $function ]] || { echo "(no completion loaded)"; exit 0; }
        COMP_LINE="tarnwick wa" COMP_POINT=11 COMP_WORDS=(tarnwick wa) COMP_CWORD=1
        "$function" tarnwick wa tarnwick
        echo "${COMPREPLY[*]}"' _ "$1")
    expect "tarnwick wa<TAB> completes to watch" "$candidates" "watch"
}
