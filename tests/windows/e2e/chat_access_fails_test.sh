#!/usr/bin/env bash
# tarnwick.exe under Wine recording short live Spaces with --with-chat whose chat access fails:
# each run saves its recording and ends. The end once hung now and then, the chat's thread
# letting go of its HTTP client while the recording ended the chat; the unit test
# LiveChatTaskEnd repeats that moment 200 times in one process, these runs the whole program a
# few times side by side.
# Usage: chat_access_fails_test.sh EXE FAKE STAND_IN_DIR HELPERS_DIR (see windows.bash)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/checks.bash"
source "$(dirname "${BASH_SOURCE[0]}")/windows.bash"

runs=${TARNWICK_CHAT_END_RUNS:-8}
at_once=4

use_windows_program "$@"
trap 'stop_fake_service; rm -rf "$work"' EXIT

# A Space of its own for each run: a live Space's clock starts at its first request.
spaces=
for ((run = 1; run <= runs; run++)); do
    spaces+="${spaces:+,}
    {\"id\": \"1NoChatAccess$run\", \"mediaKey\": \"28_19000000000000001$((10 + run))\",
     \"title\": \"No chat access\", \"liveSegments\": 3, \"segmentInterval\": 0.3,
     \"liveWindow\": 3, \"replayDelay\": -1, \"chat\": {\"access\": \"html\"}}"
done
printf '{"options": {"chunkSeconds": 1.0, "chunkPool": 4}, "spaces": [%s]}\n' "$spaces" \
    >"$work/scenario.json"
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"
use_fake_ca_from_windows
export TARNWICK_POLL_INTERVAL=0.1

# One run in its own folder: its output, then its exit status, in that folder.
record() {
    local dir=$work/run-$1 status=0
    mkdir -p "$dir"
    (cd "$dir" && timeout 120 wine "$binary" -s "https://x.com/i/spaces/1NoChatAccess$1" \
        --with-chat --replay-wait 0 -o talk.m4a </dev/null >"$dir/out" 2>&1) || status=$?
    echo "$status" >"$dir/status"
}

# Waited for by their ids: a plain wait would wait for the fake service too.
pids=()
for ((run = 1; run <= runs; run++)); do
    record "$run" &
    pids+=($!)
    if ((${#pids[@]} == at_once || run == runs)); then
        wait "${pids[@]}"
        pids=()
    fi
done

for ((run = 1; run <= runs; run++)); do
    dir=$work/run-$run
    out=$(tr -d '\r' <"$dir/out")
    status=$(cat "$dir/status")
    check "run $run: ends, with status 0 (124: it hung)" "status $status; output: $out" \
        test "$status" -eq 0
    check "run $run: the failed access is said" "$out" \
        grep -qF '[!] Failed to get live chat tokens' <<<"$out"
    check "run $run: the recording is saved" "$(ls -A "$dir")" test -s "$dir/talk.m4a"
done

if ((failed > 0)); then
    echo "--- fake service stderr:"
    cat "$work/fake.stderr" || true
fi
finish_checks "windows chat access fails"
