#!/usr/bin/env bash
# Two recordings of a live Space started at once with the same -o and --with-chat: one holds the
# name from the start, the other takes a stamped name at once and says so. Each gets its own
# recording, sidecar, live chat file and chat history, every chat line once, and neither leaves
# a lock file or captured audio behind.
# Usage: same_output_test.sh <tarnwick binary> <fake service binary>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

use_program_and_fake_service "$1" "$2"
trap 'stop_fake_service; rm -rf "$work"' EXIT

cat >"$work/scenario.json" <<'JSON'
{
  "options": {"chunkSeconds": 1, "chunkPool": 4},
  "spaces": [
    {"id": "1SameTalk", "mediaKey": "28_1800000000000000031", "title": "Same talk",
     "liveSegments": 10, "segmentInterval": 0.3, "liveWindow": 4, "replayDelay": -1,
     "chat": {"live": [{"kind": "chat", "name": "Mira", "text": "first"},
                       {"kind": "join", "name": "Jonas"}],
              "liveEnd": "close", "closeCode": 1001,
              "history": [[{"kind": "chat", "name": "Mira", "text": "kept"}]]}}
  ]
}
JSON
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"
export TARNWICK_POLL_INTERVAL=0.1

dir=$work/rec
mkdir "$dir"
for run in a b; do
    (cd "$dir" && exec timeout 120 "$binary" -s https://x.com/i/spaces/1SameTalk -o Talk.m4a \
        --with-chat --replay-wait 0 </dev/null >"$work/$run.stdout" 2>&1) &
    pids+=($!)
done
statuses=()
for pid in "${pids[@]}"; do
    status=0
    wait "$pid" || status=$?
    statuses+=("$status")
done
out_a=$(cat "$work/a.stdout")
out_b=$(cat "$work/b.stdout")
both="$out_a"$'\n'"$out_b"

expect "both end with status 0" "${statuses[*]}" "0 0"
renamed=$(grep -h "^\[\*\] Another recording is writing $dir/Talk.m4a, using: " \
    "$work/a.stdout" "$work/b.stdout" || true)
check "one run says it takes another name" "$both" test "$(wc -l <<<"$renamed")" -eq 1
stamped=${renamed##*using: }
check "the other name is stamped" "$stamped" \
    grep -qE "^$dir/Talk_[0-9]{8}-[0-9]{6}\.m4a$" <<<"$stamped"
check "one run records under the name asked for" "$both" \
    grep -qF "[+] Done! Output: $dir/Talk.m4a" <<<"$both"
check "the other records under the stamped name" "$both" \
    grep -qF "[+] Done! Output: $stamped" <<<"$both"

base=${stamped%.m4a}
for output in "$dir/Talk" "$base"; do
    name=${output##*/}
    check "$name: recording" "$(ls "$dir")" test -s "$output.m4a"
    check "$name: sidecar" "$(ls "$dir")" test -s "$output.m4a.json"
    expect "$name: live chat, each line once" \
        "$(sed 's/^\[[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\] //' "$output""_live_chat.txt" 2>&1)" \
        $'Mira: first\n* Jonas joined'
    expect "$name: chat history" "$(cat "$output.txt" 2>&1)" "Mira: kept"
done
expect "no lock file or captured audio is left" \
    "$(cd "$dir" && ls -d -- *.tarn-lock tarn-*.ts 2>/dev/null || true)" ""
check "no run mentions kept audio" "$both" bash -c '! grep -q "captured audio kept" <<<"$1"' _ "$both"

if ((failed > 0)); then
    printf -- '--- run a:\n%s\n--- run b:\n%s\n' "$out_a" "$out_b"
fi
finish_checks "same output"
