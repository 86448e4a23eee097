#!/usr/bin/env bash
# What terminals and service managers send besides Ctrl+C: a closed terminal (SIGHUP) stops a
# recording and the watch like SIGTERM, unless the program was started to outlive its terminal;
# a reader of the output that goes away (SIGPIPE) and a file-size limit (SIGXFSZ) only make
# writes fail, so the recording still ends in a playable file.
# Usage: signals_test.sh <tarnwick binary> <fake service binary>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

use_program_and_fake_service "$1" "$2"
trap 'stop_fake_service; rm -rf "$work"' EXIT

# A short Space that ends by itself while recorded, a long one, and a host for the watch.
cat >"$work/scenario.json" <<'JSON'
{
  "options": {"chunkSeconds": 1, "chunkPool": 4},
  "spaces": [
    {"id": "1ShortTalk", "mediaKey": "28_1800000000000000021", "title": "Short talk",
     "liveSegments": 20, "segmentInterval": 0.3, "liveWindow": 3, "replayDelay": -1},
    {"id": "1LongTalk", "mediaKey": "28_1800000000000000022", "title": "Long talk",
     "screenName": "longhost", "restId": "501", "startsAt": 0, "liveSegments": 3000, "segmentInterval": 0.2,
     "liveWindow": 3, "replayDelay": -1, "wholeSpacePlaylist": true}
  ]
}
JSON
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"
export TARNWICK_POLL_INTERVAL=0.1

# playable_seconds FILE: the audio length ffprobe reads from FILE, or 0.
playable_seconds() {
    local seconds
    seconds=$(ffprobe -v error -select_streams a:0 -show_entries format=duration \
        -of default=nw=1:nk=1 "$1" 2>/dev/null || true)
    echo "${seconds:-0}"
}

# leftovers DIR: temporary files of a recording left in DIR.
leftovers() { (cd "$1" && ls -d tarn-*.ts cover_*.jpg *.tarn-finishing* 2>/dev/null || true); }

# --- A reader that goes away after the first lines: the recording goes on to its end.
dir=$work/pipe
mkdir -p "$dir"
set +o pipefail
(cd "$dir" && exec "$binary" -s https://x.com/i/spaces/1ShortTalk -o Talk.m4a --replay-wait 0 \
    </dev/null 2>"$dir/stderr") | head -n 2 >"$dir/shown"
status=${PIPESTATUS[0]}
set -o pipefail
check "pipe: exit status 0" "status $status; $(cat "$dir/stderr")" test "$status" -eq 0
check "pipe: the reader saw the start" "$(cat "$dir/shown")" test -s "$dir/shown"
seconds=$(playable_seconds "$dir/Talk.m4a")
check "pipe: the whole Space is in the file" "duration $seconds" \
    awk -v d="$seconds" 'BEGIN { exit !(d >= 4) }'
check "pipe: the sidecar is written" "" test -s "$dir/Talk.m4a.json"
check "pipe: nothing temporary left" "left: $(leftovers "$dir")" test -z "$(leftovers "$dir")"

# --- A closed terminal: what was captured becomes the partial file.
signal_when "$work/hangup" HUP "Segments written: 3" -s https://x.com/i/spaces/1LongTalk -o Talk.m4a
check "hang-up: exit status 0" "status $status" test "$status" -eq 0
check "hang-up: the partial file is reported" "$out" \
    grep -qF "[+] Partial recording saved to $work/hangup/Talk_partial.m4a" <<<"$out"
seconds=$(playable_seconds "$work/hangup/Talk_partial.m4a")
check "hang-up: the partial file is playable" "duration $seconds" \
    awk -v d="$seconds" 'BEGIN { exit !(d >= 2.5) }'
check "hang-up: nothing temporary left" "left: $(leftovers "$work/hangup")" \
    test -z "$(leftovers "$work/hangup")"

# --- Started to outlive its terminal (nohup): a hang-up changes nothing; Ctrl+C still saves.
dir=$work/nohup
mkdir -p "$dir"
(cd "$dir" && trap '' HUP && exec "$binary" -s https://x.com/i/spaces/1LongTalk -o Talk.m4a \
    </dev/null >"$dir/stdout" 2>&1) &
pid=$!
wait_for_text "$dir/stdout" "Segments written: 3" || true
kill -HUP "$pid" 2>/dev/null || true
wait_for_text "$dir/stdout" "Segments written: 8" || true
kill -INT "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
out=$(cat "$dir/stdout")
check "nohup: the hang-up did not stop it" "$out" grep -qF "Segments written: 8" <<<"$out"
check "nohup: Ctrl+C saved the partial file" "$out" \
    grep -qF "[+] Partial recording saved to $dir/Talk_partial.m4a" <<<"$out"
check "nohup: exit status 0" "status $status" test "$status" -eq 0

# --- A file-size limit: the write fails and the recording ends as on a full disk, keeping what
# was written, instead of the process being killed (status 153).
dir=$work/limit
mkdir -p "$dir"
status=0
(cd "$dir" && ulimit -f 100 && exec "$binary" -s https://x.com/i/spaces/1LongTalk -o Talk.m4a \
    </dev/null >"$dir/stdout" 2>&1) || status=$?
out=$(cat "$dir/stdout")
check "limit: not killed by the limit" "status $status" test "$status" -ne 153
check "limit: the failed write is told" "$out" grep -qF "[!] Cannot write the recording (" <<<"$out"
check "limit: what was written is saved and named" "$out" \
    grep -qE "Partial recording saved to |captured audio kept in " <<<"$out"

# --- The watch: a reader of its output that goes away does not end it; a hang-up stops it,
# saving the running recording.
printf 'localhost\tFALSE\t/\tTRUE\t0\tauth_token\tgood-auth-token\nlocalhost\tFALSE\t/\tTRUE\t0\tct0\tcsrf1\n' \
    >"$work/cookies.txt"
dir=$work/watch
mkdir -p "$dir/rec"
(cd "$dir" && TARNWICK_WATCH_SPEEDUP=20 exec "$binary" watch -c "$work/cookies.txt" -o rec --replay-wait 0 -u longhost \
    </dev/null 2>"$dir/stderr") > >(head -n 1 >"$dir/shown") &
pid=$!
for _ in $(seq 300); do
    log=$(ls "$dir"/rec/*.log 2>/dev/null | head -n 1 || true)
    [[ -n $log ]] && grep -qF "Segments written: 3" "$log" && break
    sleep 0.1
done
check "watch: records after its reader went away" "$(ls "$dir/rec")" test -n "${log:-}"
kill -HUP "$pid"
status=0
wait "$pid" || status=$?
check "watch: exit status 0 after a hang-up" "status $status" test "$status" -eq 0
partial=$(ls "$dir"/rec/*_partial.m4a 2>/dev/null | head -n 1 || true)
check "watch: the running recording saved its partial file" "$(ls "$dir/rec")" test -s "${partial:-none}"

if ((failed > 0)); then
    echo "--- fake service stderr:"
    cat "$work/fake.stderr" || true
fi
finish_checks "signals"
