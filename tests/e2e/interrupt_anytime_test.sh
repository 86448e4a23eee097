#!/usr/bin/env bash
# Ctrl+C at moments other than the live phase: while a replay downloads, and while a finished
# live recording waits for its replay. Either the finished recording stays with its sidecar,
# or the captured audio stays with a line saying where; no other temporary file is left.
# Usage: interrupt_anytime_test.sh <tarnwick binary> <fake service binary>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

use_program_and_fake_service "$1" "$2"
trap 'stop_fake_service; rm -rf "$work"' EXIT

# Every answer comes 50 ms late, so that a long replay takes seconds to download.
cat >"$work/scenario.json" <<'JSON'
{
  "options": {"chunkSeconds": 1, "chunkPool": 2, "requestDelay": 0.05},
  "spaces": [
    {"id": "1LongReplay", "mediaKey": "28_1800000000000000021", "segments": 400},
    {"id": "1ShortTalk", "mediaKey": "28_1800000000000000022", "title": "Short talk",
     "liveSegments": 4, "segmentInterval": 0.2, "liveWindow": 4, "replayDelay": -1},
    {"id": "1StuckTalk", "mediaKey": "28_1800000000000000023",
     "liveSegments": 4, "segmentInterval": 0.2, "liveWindow": 4, "replayDelay": -1}
  ]
}
JSON
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"
export TARNWICK_POLL_INTERVAL=0.1

# no_temporary_files NAME DIR: no segment, cover or finishing file is left in DIR.
no_temporary_files() {
    local leftovers
    leftovers=$(cd "$2" && ls -d tarn-*.ts cover_*.jpg *.tarn-finishing* 2>/dev/null || true)
    check "$1: no temporary file left" "left: $leftovers" test -z "$leftovers"
}

# --- During a replay download: the downloaded audio stays, named.
dir=$work/replay
signal_when "$dir" INT "Downloaded: 3/400" -s https://x.com/i/spaces/1LongReplay -o Talk.m4a
kept=$(cd "$dir" && ls tarn-*.ts 2>/dev/null || true)
check "replay: exit status 1" "status $status" test "$status" -eq 1
check "replay: the downloaded audio is kept" "kept: $kept" test -s "$dir/$kept"
check "replay: and named" "$out" grep -qF \
    "[-] Interrupted before the recording was finished; captured audio kept in $dir/$kept" <<<"$out"
check "replay: no recording" "" test ! -e "$dir/Talk.m4a"
leftovers=$(cd "$dir" && ls -d cover_*.jpg *.tarn-finishing* 2>/dev/null || true)
check "replay: no other temporary file" "left: $leftovers" test -z "$leftovers"

# --- During the live conversion (a stand-in ffmpeg that never ends): the first Ctrl+C lets the
# conversion run and says so; the second ends the program at once, and the live audio stays.
mkdir -p "$work/stubborn-bin"
cat >"$work/stubborn-bin/ffmpeg" <<'SCRIPT'
#!/bin/sh
echo $$ >ffmpeg.pid
exec tail -f /dev/null
SCRIPT
chmod +x "$work/stubborn-bin/ffmpeg"
dir=$work/conversion
mkdir -p "$dir"
(cd "$dir" && PATH="$work/stubborn-bin:$PATH" exec "$binary" -s https://x.com/i/spaces/1StuckTalk \
    -o Talk.m4a </dev/null >"$dir/stdout" 2>&1) &
pid=$!
wait_for_text "$dir/stdout" "Converting live recording" || true
wait_for_text "$dir/ffmpeg.pid" "" || true
kill -INT "$pid"
wait_for_text "$dir/stdout" "[*] Finishing the recording; press Ctrl+C again to stop at once" || true
kill -INT "$pid"
status=0
wait "$pid" || status=$?
out=$(cat "$dir/stdout")
[[ -s $dir/ffmpeg.pid ]] && kill "$(cat "$dir/ffmpeg.pid")" 2>/dev/null || true
kept=$(cd "$dir" && ls tarn-*.ts 2>/dev/null || true)
check "conversion: the first Ctrl+C lets it finish" "$out" grep -qF \
    "[*] Finishing the recording; press Ctrl+C again to stop at once" <<<"$out"
check "conversion: exit status 1" "status $status" test "$status" -eq 1
check "conversion: the live audio is kept" "kept: $kept" test -s "$dir/$kept"
check "conversion: and named" "$out" grep -qF \
    "[-] Interrupted again; captured audio kept in $dir/$kept" <<<"$out"
leftovers=$(cd "$dir" && ls -d cover_*.jpg *.tarn-finishing* Talk.m4a 2>/dev/null || true)
check "conversion: no other file" "left: $leftovers" test -z "$leftovers"

# --- While a finished live recording waits for its replay: it gets its sidecar.
dir=$work/wait
signal_when "$dir" TERM "Waiting for replay... (1/" -s https://x.com/i/spaces/1ShortTalk \
    -o Talk.m4a --replay-wait 600
check "replay wait: exit status 0" "status $status" test "$status" -eq 0
check "replay wait: the live recording stays" "" test -s "$dir/Talk.m4a"
check "replay wait: with its sidecar" "" grep -q '"title":"Short talk"' "$dir/Talk.m4a.json"
check "replay wait: Done is said" "$out" grep -qF "[+] Done! Output: $dir/Talk.m4a" <<<"$out"
no_temporary_files "replay wait" "$dir"

if ((failed > 0)); then
    echo "--- fake service stderr:"
    cat "$work/fake.stderr" || true
fi
finish_checks "interrupt at any moment"
