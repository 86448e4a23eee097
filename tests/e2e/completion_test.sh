#!/usr/bin/env bash
# Shell completion as a user gets it: the script from `tarnwick completion bash`, sourced
# into bash, asks the built program for candidates.
# Usage: completion_test.sh <tarnwick binary> [<fake service binary, unused>]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

binary=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$binary" "$work/bin/tarnwick"
export PATH="$work/bin:$PATH"
cd "$work"

tarnwick completion bash >with-descriptions.bash
tarnwick completion bash --no-descriptions >plain.bash

# Runs the completion function of SCRIPT for LINE with the cursor at its end, as bash does
# on TAB, and prints the candidates one per line.
complete_line() {
    bash --norc --noprofile -c '
        source "$1"
        line=$2
        read -r -a COMP_WORDS <<<"$line"
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=$line
        COMP_POINT=${#line}
        __tarnwick_complete 2>/dev/null
        ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}"
    ' _ "$@"
}

first_words() { awk '{print $1}'; }

expect "script registers itself" \
    "$(bash --norc --noprofile -c 'source "$1"; complete -p tarnwick' _ plain.bash)" \
    "complete -F __tarnwick_complete tarnwick"

expect "li completes to list" "$(complete_line with-descriptions.bash 'tarnwick li')" "list"

expect "subcommands" "$(complete_line plain.bash 'tarnwick ')" $'completion\nhelp\nlist\nwatch'

expect "root flags" "$(complete_line plain.bash 'tarnwick --')" \
    $'--client-id\n--cookie\n--from-start\n--help\n--oauth\n--output\n--replay-wait\n--space\n--verbose\n--version\n--with-chat'

described=$(complete_line with-descriptions.bash 'tarnwick --')
expect "root flags with descriptions" "$(first_words <<<"$described")" \
    $'--client-id\n--cookie\n--from-start\n--help\n--oauth\n--output\n--replay-wait\n--space\n--verbose\n--version\n--with-chat'
expect "description of --space" "$(grep -- '^--space ' <<<"$described" | tr -s ' ')" \
    "--space (Twitter Space URL)"

expect "list offers its own and inherited flags only" \
    "$(complete_line plain.bash 'tarnwick list --')" \
    $'--client-id\n--help\n--live\n--oauth\n--query'

expect "flags after other flags" "$(complete_line plain.bash 'tarnwick -s https://x.com/i/spaces/1 --o')" \
    $'--oauth\n--output'

expect "value of --output is left to file names" "$(complete_line plain.bash 'tarnwick -o ')" ""

expect "shells" "$(complete_line plain.bash 'tarnwick completion ')" $'bash\nfish\npowershell\nzsh'

expect "help topics" "$(complete_line plain.bash 'tarnwick help li')" "list"

finish_checks "completion"
