#!/usr/bin/env bash
# Ctrl+C during a live recording with --with-chat while the live chat task is running: the
# partial audio is saved, every chat line received so far stays in the live chat file, and the
# program ends at once (the chat task never holds it up). A recording that runs to its end
# with the chat task still waiting for messages ends without waiting for it too.
# Usage: live_chat_interrupt_test.sh <tarnwick binary> <fake service binary>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

use_program_and_fake_service "$1" "$2"
trap 'stop_fake_service; rm -rf "$work"' EXIT

# The chat sends two messages and then stays quiet (pings only), so the task is blocked in a
# read when the program ends.
cat >"$work/scenario.json" <<'JSON'
{
  "options": {"chunkSeconds": 1, "chunkPool": 4},
  "spaces": [
    {"id": "1ChatTalk", "mediaKey": "28_1800000000000000021", "title": "Chat talk",
     "liveSegments": 600, "segmentInterval": 0.2, "liveWindow": 3, "replayDelay": -1,
     "chat": {"live": [{"kind": "chat", "name": "Mira", "text": "first"},
                       {"kind": "join", "name": "Jonas"}], "liveEnd": "quiet"}},
    {"id": "1ShortTalk", "mediaKey": "28_1800000000000000022", "title": "Short talk",
     "liveSegments": 4, "segmentInterval": 0.2, "liveWindow": 3, "replayDelay": -1,
     "chat": {"live": [{"kind": "chat", "name": "Mira", "text": "hi"}], "liveEnd": "quiet"}}
  ]
}
JSON
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"
export TARNWICK_POLL_INTERVAL=0.1

dir=$work/interrupt
mkdir "$dir"
(cd "$dir" && exec "$binary" -s https://x.com/i/spaces/1ChatTalk -o Talk.m4a --with-chat \
    </dev/null >"$dir/stdout" 2>&1) &
pid=$! tries=0
until { grep -q "Segments written: 3" "$dir/stdout" &&
    [[ $(wc -l <"$dir/Talk_live_chat.txt" 2>/dev/null || echo 0) -ge 2 ]]; } 2>/dev/null ||
    ((tries++ > 300)); do sleep 0.1; done
kill -INT "$pid"
status=0
wait "$pid" || status=$?
out=$(cat "$dir/stdout")
check "interrupt: exit status 0" "status $status" test "$status" -eq 0
check "interrupt: chat task started" "$out" grep -qF "[+] Live chat capture started" <<<"$out"
check "interrupt: partial file saved" "$out" \
    grep -qF "[+] Partial recording saved to $dir/Talk_partial.m4a" <<<"$out"
expect "interrupt: chat lines kept" \
    "$(sed 's/^\[[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\] //' "$dir/Talk_live_chat.txt" 2>/dev/null)" \
    $'Mira: first\n* Jonas joined'

dir=$work/finish
mkdir "$dir"
status=0
(cd "$dir" && exec timeout 60 "$binary" -s https://x.com/i/spaces/1ShortTalk -o Talk.m4a \
    --with-chat --replay-wait 0 </dev/null >"$dir/stdout" 2>&1) || status=$?
out=$(cat "$dir/stdout")
check "finish: ends by itself while the chat task waits" "status $status" test "$status" -eq 0
check "finish: done" "$out" grep -qF "[+] Done! Output: $dir/Talk.m4a" <<<"$out"
check "finish: live chat line" "$(cat "$dir/Talk_live_chat.txt" 2>/dev/null)" \
    grep -q '^\[[0-9:]*\] Mira: hi$' "$dir/Talk_live_chat.txt"

if ((failed > 0)); then
    echo "--- fake service stderr:"
    cat "$work/fake.stderr" || true
fi
finish_checks "live chat interrupt"
