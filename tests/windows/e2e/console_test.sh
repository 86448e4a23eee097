#!/usr/bin/env bash
# tarnwick.exe under Wine in a console of its own (a pseudo-terminal, in which Wine's console
# takes a typed Ctrl+C to every program of the console), started by a parent as cmd.exe or
# Explorer start it (helpers/console_parent.exe):
# - it runs in UTF-8 and leaves the console's code pages as it found them, on every way out: a
#   finished recording, a parser error, one Ctrl+C (the partial file saved), a second Ctrl+C
#   during the finish (the end at once, which also removes the work files still open), and a
#   Ctrl+C while no recording runs (the ffmpeg question), where the system's default ends it;
#   started as the watch starts a recording (no stream on the console), it leaves them alone;
# - started from the file manager, it shows its notice only without arguments (a double click),
#   and runs the command line of a shortcut.
# Usage: console_test.sh EXE FAKE STAND_IN_DIR HELPERS_DIR (see windows.bash)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/checks.bash"
source "$(dirname "${BASH_SOURCE[0]}")/windows.bash"

use_windows_program "$@"
console_pid=
cleanup() {
    [[ -n $console_pid ]] && kill "$console_pid" 2>/dev/null || true
    [[ -s $work/stubborn.pid ]] && kill "$(cat "$work/stubborn.pid")" 2>/dev/null || true
    stop_fake_service
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/scenario.json" <<'JSON'
{
  "options": {"chunkSeconds": 1, "chunkPool": 4},
  "spaces": [
    {"id": "1eEndedSpace", "state": "Ended", "mediaKey": "28_1900000000000000031",
     "title": "Ended", "creatorName": "Host Name", "screenName": "hostname", "segments": 2},
    {"id": "1LiveTalk", "mediaKey": "28_1900000000000000032", "title": "Live talk",
     "creatorName": "Host Name", "screenName": "hostname",
     "liveSegments": 600, "segmentInterval": 0.2, "liveWindow": 3, "replayDelay": -1}
  ]
}
JSON
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"
use_fake_ca_from_windows
export TARNWICK_POLL_INTERVAL=0.1
ended=https://x.com/i/spaces/1eEndedSpace
live=https://x.com/i/spaces/1LiveTalk
parent=$helpers/console_parent.exe
# What console_parent sets before it starts the program: input 437, output 850.
found=437/850

# start_in_console DIR PARENT STREAMS LOOK_WHEN ARGS...: runs tarnwick.exe with ARGS in DIR under
# PARENT (console_parent.exe or a copy of it), in a console of its own; see console_parent.cc
# for STREAMS and LOOK_WHEN. Keys typed into the console go through file descriptor 3.
start_in_console() {
    local dir=$1 parent=$2 streams=$3 look=$4 command
    shift 4
    mkdir -p "$dir"
    rm -f "$dir/keys" "$dir/result" "$dir/output"
    mkfifo "$dir/keys"
    command=$(printf '%q ' wine "$parent" "$(windows_path "$dir/result")" \
        "$(windows_path "$dir/output")" "$streams" "$look" "$(windows_path "$binary")" "$@")
    (cd "$dir" && exec timeout 300 script -qfec "$command" /dev/null <"$dir/keys" \
        >"$dir/console" 2>&1) &
    console_pid=$!
    exec 3>"$dir/keys"
}

press_ctrl_c() { printf '\003' >&3; }

# wait_for_output DIR TEXT: waits until the program's output in DIR shows TEXT (up to 2 minutes:
# Wine starts slowly on a busy machine).
wait_for_output() { wait_for_text "$1/output" "$2" 120; }

# finish_in_console DIR: waits for the parent to end; sets $out (the program's output) and
# $exit, $during and $after from the parent's result line.
finish_in_console() {
    wait "$console_pid" || true
    console_pid=
    exec 3>&-
    out=$(tr -d '\r' <"$1/output" 2>/dev/null || true)
    local result
    result=$(cat "$1/result" 2>/dev/null || true)
    exit=$(sed -n 's/.*exit=\([^ ]*\).*/\1/p' <<<"$result")
    during=$(sed -n 's/.*during=\([^ ]*\).*/\1/p' <<<"$result")
    after=$(sed -n 's/.*after=\([^ ]*\).*/\1/p' <<<"$result")
}

run_in_console() {
    start_in_console "$@"
    finish_in_console "$1"
}

# --- Code pages: UTF-8 while it runs, as found once it has ended.

run_in_console "$work/finished" "$parent" console "[+] Downloading replay" -s "$ended" -o talk.m4a
check "finished: recorded" "exit $exit; output: $out" test "$exit" = 0 -a -s "$work/finished/talk.m4a"
expect "finished: UTF-8 while it runs" "$during" 65001/65001
expect "finished: code pages as found" "$after" "$found"

run_in_console "$work/parser-error" "$parent" console "" --no-such-flag
expect "parser error: exit status" "$exit" 1
expect "parser error: code pages as found" "$after" "$found"

start_in_console "$work/ctrl-c" "$parent" console "Segments written: 3" -s "$live" -o talk.m4a
wait_for_output "$work/ctrl-c" "Segments written: 3" || true
press_ctrl_c
finish_in_console "$work/ctrl-c"
check "Ctrl+C: the partial recording is saved" "exit $exit; output: $out" \
    grep -qF "[+] Partial recording saved to" <<<"$out"
expect "Ctrl+C: exit status" "$exit" 0
expect "Ctrl+C: UTF-8 while it runs" "$during" 65001/65001
expect "Ctrl+C: code pages as found" "$after" "$found"

# The second Ctrl+C comes while an ffmpeg that never ends is finishing the partial file.
cat >"$work/stubborn-ffmpeg" <<SCRIPT
#!/bin/sh
echo \$\$ >"$work/stubborn.pid"
exec tail -f /dev/null
SCRIPT
chmod +x "$work/stubborn-ffmpeg"
dir=$work/ctrl-c-twice
TARNWICK_TEST_FFMPEG=$work/stubborn-ffmpeg \
    start_in_console "$dir" "$parent" console "" -s "$live" -o talk.m4a
wait_for_output "$dir" "Segments written: 3" || true
press_ctrl_c
wait_for_output "$dir" "Converting partial recording" || true
until [[ -s $work/stubborn.pid ]] || ! kill -0 "$console_pid" 2>/dev/null; do sleep 0.1; done
press_ctrl_c
finish_in_console "$dir"
check "Ctrl+C twice: ends at once" "exit $exit; output: $out" grep -qF "[-] Interrupted again" <<<"$out"
expect "Ctrl+C twice: exit status" "$exit" 1
expect "Ctrl+C twice: code pages as found" "$after" "$found"
check "Ctrl+C twice: the captured audio is kept" "$(ls -A "$dir")" \
    test -n "$(cd "$dir" && ls tarn-*.ts 2>/dev/null)"
# The lock on the output name is still open when the program ends at once.
left=$(work_files_in "$dir" | grep -v '^tarn-.*\.ts$' || true)
check "Ctrl+C twice: no other work file is left" "left: $left" test -z "$left"

# Without ffmpeg, while the program waits for the answer to its question, no recording runs:
# the system's default ends it.
WINEPATH='' start_in_console "$work/question" "$parent" console "Хотите загрузить ffmpeg"
wait_for_output "$work/question" "Хотите загрузить ffmpeg" || true
press_ctrl_c
finish_in_console "$work/question"
# Ended by the Ctrl+C, not by an answer (the status is the system's: Wine gives 0).
check "Ctrl+C at the question: it ended" "output: $out" test -n "$exit"
check "Ctrl+C at the question: unanswered" "output: $out" \
    test -z "$(grep -F 'Необходимо установить ffmpeg' <<<"$out")"
expect "Ctrl+C at the question: UTF-8 while it asks" "$during" 65001/65001
expect "Ctrl+C at the question: code pages as found" "$after" "$found"

# As the watch starts a recording: input empty, output to its log.
run_in_console "$work/no-console" "$parent" files "[+] Downloading replay" -s "$ended" -o talk.m4a
expect "no stream on the console: recorded" "$exit" 0
expect "no stream on the console: code pages left alone" "$during" "$found"

# --- Started from the file manager.
mkdir -p "$work/file-manager"
cp "$parent" "$work/file-manager/explorer.exe"
explorer=$work/file-manager/explorer.exe

run_in_console "$work/double-click" "$explorer" console ""
check "double click: the notice" "$out" grep -qF "This is a command line tool." <<<"$out"
expect "double click: exit status" "$exit" 1
expect "double click: code pages as found" "$after" "$found"

run_in_console "$work/shortcut" "$explorer" console "" -s "$ended" -o talk.m4a
check "shortcut: no notice" "$out" test -z "$(grep -F 'command line tool' <<<"$out")"
check "shortcut: its command runs" "exit $exit; output: $out" \
    test "$exit" = 0 -a -s "$work/shortcut/talk.m4a"

if ((failed > 0)); then
    echo "--- fake service stderr:"
    cat "$work/fake.stderr" || true
fi
finish_checks "windows console"
