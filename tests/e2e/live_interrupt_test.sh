#!/usr/bin/env bash
# Interrupting a live recording as a user does (Ctrl+C, or a termination request): what was
# captured so far becomes the partial file, and nothing temporary is left behind.
# Usage: live_interrupt_test.sh <tarnwick binary> <fake service binary>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

binary=$(realpath "$1")
fake=$(realpath "$2")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../tools/fake_service.bash"

work=$(mktemp -d)
trap 'stop_fake_service; rm -rf "$work"' EXIT

# Two long-running Spaces: one publishes a chunk every 0.2 s; the other never offers a
# playlist (no media key), so nothing is ever recorded from it.
cat >"$work/scenario.json" <<'JSON'
{
  "options": {"chunkSeconds": 1, "chunkPool": 4},
  "spaces": [
    {"id": "1LiveTalk", "mediaKey": "28_1800000000000000011", "title": "Live talk",
     "liveSegments": 600, "segmentInterval": 0.2, "liveWindow": 3, "replayDelay": -1},
    {"id": "1SilentTalk", "mediaKey": "", "streamUrlInLookup": "https://{host}/media/none.m3u8",
     "liveSegments": 600, "segmentInterval": 0.2, "replayDelay": -1}
  ]
}
JSON
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"
export TARNWICK_POLL_INTERVAL=0.1

# interrupt NAME SPACE SIGNAL WAIT_FOR: records SPACE into NAME/Talk.m4a, sends SIGNAL once the
# output shows WAIT_FOR, and sets $out and $status.
interrupt() {
    local dir=$work/$1 space=$2 signal=$3 wait_for=$4
    mkdir "$dir"
    (cd "$dir" && exec "$binary" -s "https://x.com/i/spaces/$space" -o Talk.m4a \
        </dev/null >"$dir/stdout" 2>&1) &
    local pid=$! tries=0
    until grep -q -- "$wait_for" "$dir/stdout" 2>/dev/null || ((tries++ > 300)); do sleep 0.1; done
    kill "-$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    out=$(cat "$dir/stdout")
}

expect_partial() {
    local name=$1 dir=$work/$1
    check "$name: exit status 0" "status $status" test "$status" -eq 0
    check "$name: saving is announced" "$out" grep -q '^\[!\] Interrupted, saving partial recording...$' <<<"$out"
    check "$name: partial file reported" "$out" \
        grep -qF "[+] Partial recording saved to $dir/Talk_partial.m4a" <<<"$out"
    local probe
    probe=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name:format=duration \
        -of default=noprint_wrappers=1 "$dir/Talk_partial.m4a" 2>&1 || true)
    check "$name: partial file is playable AAC" "$probe" grep -q '^codec_name=aac$' <<<"$probe"
    local duration
    duration=$(sed -n 's/^duration=//p' <<<"$probe")
    check "$name: partial file holds the segments written" "duration ${duration:-none}" \
        awk -v d="${duration:-0}" 'BEGIN { exit !(d >= 2.5) }'
    check "$name: no full recording" "" test ! -e "$dir/Talk.m4a"
    local leftovers
    leftovers=$(cd "$dir" && ls -d tarn-*.ts cover_*.jpg Talk.m4a.json 2>/dev/null || true)
    check "$name: nothing temporary left" "left: $leftovers" test -z "$leftovers"
}

interrupt sigint 1LiveTalk INT "Segments written: 3"
expect_partial sigint

interrupt sigterm 1LiveTalk TERM "Segments written: 3"
expect_partial sigterm

interrupt early 1SilentTalk INT "Live mode - recording until Space ends"
sleep 0.3
check "early: exit status 0" "status $status" test "$status" -eq 0
check "early: nothing to save" "$out" \
    grep -q '^\[!\] No segments recorded, nothing to save$' <<<"$out"
created=$(ls -A "$work/early" | grep -v '^stdout$' || true)
check "early: no file made" "created: $created" test -z "$created"

if ((failed > 0)); then
    echo "--- fake service stderr:"
    cat "$work/fake.stderr" || true
fi
finish_checks "live interrupt"
