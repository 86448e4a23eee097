#!/usr/bin/env bash
# Interrupting a live recording as a user does (Ctrl+C, or a termination request): what was
# captured so far becomes the partial file, and nothing temporary is left behind.
# Usage: live_interrupt_test.sh <tarnwick binary> <fake service binary>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

use_program_and_fake_service "$1" "$2"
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
    signal_when "$work/$1" "$3" "$4" -s "https://x.com/i/spaces/$2" -o Talk.m4a
}

# expect_partial NAME [PARTIAL]: the run NAME saved a playable partial file (NAME/PARTIAL,
# by default Talk_partial.m4a).
expect_partial() {
    local name=$1 dir=$work/$1 partial=${2:-Talk_partial.m4a}
    check "$name: exit status 0" "status $status" test "$status" -eq 0
    check "$name: saving is announced" "$out" grep -q '^\[!\] Interrupted, saving partial recording...$' <<<"$out"
    check "$name: partial file reported" "$out" \
        grep -qF "[+] Partial recording saved to $dir/$partial" <<<"$out"
    local probe
    probe=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name:format=duration \
        -of default=noprint_wrappers=1 "$dir/$partial" 2>&1 || true)
    check "$name: partial file is playable AAC" "$probe" grep -q '^codec_name=aac$' <<<"$probe"
    local duration
    duration=$(sed -n 's/^duration=//p' <<<"$probe")
    check "$name: partial file holds the segments written" "duration ${duration:-none}" \
        awk -v d="${duration:-0}" 'BEGIN { exit !(d >= 2.5) }'
    check "$name: no full recording" "" test ! -e "$dir/Talk.m4a"
    local leftovers
    leftovers=$(cd "$dir" && ls -d tarn-*.ts cover_*.jpg Talk.m4a.json *.tarn-finishing* 2>/dev/null || true)
    check "$name: nothing temporary left" "left: $leftovers" test -z "$leftovers"
}

interrupt sigint 1LiveTalk INT "Segments written: 3"
expect_partial sigint

interrupt sigterm 1LiveTalk TERM "Segments written: 3"
expect_partial sigterm

# An earlier partial file stays; the new one gets a time-stamped name.
mkdir "$work/earlier"
echo "earlier partial" >"$work/earlier/Talk_partial.m4a"
interrupt earlier 1LiveTalk INT "Segments written: 3"
partial=$(sed -n 's|^\[+\] Partial recording saved to .*/||p' <<<"$out")
check "earlier: time-stamped partial name" "$partial" \
    grep -qxE 'Talk_partial_[0-9]{8}-[0-9]{6}\.m4a' <<<"$partial"
expect_partial earlier "$partial"
expect "earlier: the earlier partial file is untouched" "$(cat "$work/earlier/Talk_partial.m4a")" \
    "earlier partial"

# A second Ctrl+C while the saver waits for a conversion that does not end: the program ends
# at once, keeping the captured audio. The stand-in ffmpeg records the signal state it got.
mkdir -p "$work/stubborn-bin"
cat >"$work/stubborn-bin/ffmpeg" <<'SCRIPT'
#!/bin/sh
grep -E '^Sig(Blk|Ign):' /proc/self/status >signals.txt
echo $$ >ffmpeg.pid
exec tail -f /dev/null
SCRIPT
chmod +x "$work/stubborn-bin/ffmpeg"
dir=$work/stubborn
mkdir "$dir"
(cd "$dir" && PATH="$work/stubborn-bin:$PATH" exec "$binary" -s https://x.com/i/spaces/1LiveTalk \
    -o Talk.m4a </dev/null >"$dir/stdout" 2>&1) &
pid=$!
wait_for_text "$dir/stdout" "Segments written: 3" || true
kill -INT "$pid"
wait_for_text "$dir/signals.txt" "SigIgn" || true
kill -INT "$pid"
status=0
wait "$pid" || status=$?
out=$(cat "$dir/stdout")
[[ -s $dir/ffmpeg.pid ]] && kill "$(cat "$dir/ffmpeg.pid")" 2>/dev/null || true
kept=$(cd "$dir" && ls tarn-*.ts 2>/dev/null || true)
check "second interrupt: exit status 1" "status $status" test "$status" -eq 1
check "second interrupt: the captured audio is kept" "kept: $kept" test -s "$dir/$kept"
check "second interrupt: and named" "$out" \
    grep -qF "[-] Interrupted again; captured audio kept in $dir/$kept" <<<"$out"
leftovers=$(cd "$dir" && ls -d cover_*.jpg *.tarn-finishing* 2>/dev/null || true)
check "second interrupt: no other temporary file" "left: $leftovers" test -z "$leftovers"
expect "ffmpeg starts with no signal blocked" "$(sed -n 's/^SigBlk:\t*//p' "$dir/signals.txt")" \
    "0000000000000000"
# A command started in the background like the program: what it ignores at its start. Signals
# 32 and 33 belong to the C library's threads, which takes them over in any threaded program, so
# whether they were ignored depends on who started the test.
without_libc_signals() { printf '%016x' $((0x$1 & ~0x180000000)); }
started_ignoring=$( (exec sed -n 's/^SigIgn:\t*//p' /proc/self/status) & wait)
expect "ffmpeg ignores what the program ignored at its start" \
    "$(without_libc_signals "$(sed -n 's/^SigIgn:\t*//p' "$dir/signals.txt")")" \
    "$(without_libc_signals "$started_ignoring")"

interrupt early 1SilentTalk INT "Live mode - recording until Space ends"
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
