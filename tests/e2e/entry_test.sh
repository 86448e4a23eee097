#!/usr/bin/env bash
# The program's entry as a user meets it: without ffmpeg on the search path it only offers
# the download page (and parses nothing); with ffmpeg it goes on to the command line.
# Usage: entry_test.sh <tarnwick binary> [<fake service binary, unused>]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

binary=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/empty-path"
cd "$work"

# Stands in for the browser: records the address it was asked to open.
cat >"$work/browser" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$1" >>"${0%/*}/opened"
SCRIPT
chmod +x "$work/browser"

missing=$'[-] ffmpeg не найден в системе\nХотите загрузить ffmpeg? (y/n): '

# run_without_ffmpeg INPUT ARGS...: prints stdout, then the exit status on its own line.
run_without_ffmpeg() {
    local input=$1 status=0
    shift
    printf '%s' "$input" | PATH="$work/empty-path" BROWSER="$work/browser" \
        "$binary" "$@" 2>"$work/stderr" || status=$?
    echo "status $status"
}

expect "refusal, even with --help" "$(run_without_ffmpeg $'n\n' --help)" \
    "${missing}Необходимо установить ffmpeg"$'\nstatus 1'
expect "nothing on standard error" "$(cat "$work/stderr")" ""
expect "closed input counts as no" "$(run_without_ffmpeg '' -v)" \
    "${missing}Необходимо установить ffmpeg"$'\nstatus 1'
expect "no page opened on no" "$(cat "$work/opened" 2>/dev/null || echo none)" "none"

expect "yes opens the download page" "$(run_without_ffmpeg $' ДА \n' --help)" \
    "${missing}[*] Открываю сайт загрузки ffmpeg..."$'\nstatus 1'
expect "the page" "$(cat "$work/opened")" "https://ffmpeg.org/download.html"

# Shell completion runs no ffmpeg: no dialogue, so no wait for an answer either.
complete_without_ffmpeg() {
    local status=0
    PATH="$work/empty-path" "$binary" "$@" </dev/null 2>&1 || status=$?
    echo "status $status"
}
expect "completion request without ffmpeg" "$(complete_without_ffmpeg __complete li)" \
    $'list\tSearch for live Twitter Spaces\n:4\nstatus 0'
script=$(complete_without_ffmpeg completion powershell)
check "completion script without ffmpeg" "$script" grep -q 'Register-ArgumentCompleter' <<<"$script"
check "and no dialogue" "$script" test "${script#*ffmpeg не найден}" = "$script"

if command -v ffmpeg >/dev/null; then
    expect "with ffmpeg the command line runs" "$("$binary" --version </dev/null | head -1 | cut -d'|' -f1)" \
        "tarnwick v1.0.5 "
    status=0
    "$binary" no-such-command </dev/null >"$work/stdout" 2>"$work/stderr" || status=$?
    expect "parse errors end with status 1" "$status" "1"
    expect "parse errors go to standard error" "$(head -1 "$work/stderr")" \
        'Error: unknown command "no-such-command" for "tarnwick"'
    expect "and nothing to standard output" "$(cat "$work/stdout")" ""
    status=0
    "$binary" --help </dev/null >/dev/null 2>&1 || status=$?
    expect "help ends with status 0" "$status" "0"
    status=0
    "$binary" help no-such-topic </dev/null >/dev/null 2>&1 || status=$?
    expect "an unknown help topic ends with status 1" "$status" "1"
    status=0
    "$binary" </dev/null >"$work/stdout" 2>&1 || status=$?
    expect "a failed command ends with status 1" "$status" "1"
    expect "after saying why" "$(tail -1 "$work/stdout")" "[-] Space URL required. Use -s or --space"
fi

finish_checks "entry"
