#!/usr/bin/env bash
# A watch as a service manager runs it: stopped and started again while a Space is live, it
# records the Space again from its start into a whole file; a second watch on the same folder
# refuses to start; with --json every line is an event; and with 1,000 hosts a restarted watch
# polls them all within one interval, from the ids it kept.
# Usage: watch_restart_test.sh <tarnwick binary> <fake service binary>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

use_program_and_fake_service "$1" "$2"
trap 'stop_fake_service; rm -rf "$work"' EXIT

printf 'localhost\tFALSE\t/\tTRUE\t0\tauth_token\tgood-auth-token\nlocalhost\tFALSE\t/\tTRUE\t0\tct0\tcsrf1\n' \
    >"$work/cookies.txt"
export TARNWICK_POLL_INTERVAL=0.2
export TARNWICK_WATCH_SPEEDUP=20

# start_watch NAME STDOUT ARGS...: starts the watch in the background in NAME, recording into
# NAME/rec, its output in STDOUT; sets $pid.
start_watch() {
    local name=$1 stdout=$2
    shift 2
    mkdir -p "$work/$name/rec"
    (cd "$work/$name" && exec "$binary" watch -c "$work/cookies.txt" -o rec --replay-wait 0 "$@" \
        </dev/null >"$stdout" 2>&1) &
    pid=$!
}

# stop_watch SIGNAL: stops the watch started last; sets $status.
stop_watch() {
    kill "-$1" "$pid"
    status=0
    wait "$pid" || status=$?
}

# --- Stopped while live, started again: the second file holds the whole Space.
cat >"$work/whole.json" <<'JSON'
{
  "options": {"chunkSeconds": 1, "chunkPool": 4},
  "spaces": [
    {"id": "1WholeTalk", "mediaKey": "28_1900000000000000011", "title": "Whole talk",
     "screenName": "wholehost", "restId": "111", "startsAt": 0, "liveSegments": 40,
     "segmentInterval": 0.5, "replayDelay": -1, "wholeSpacePlaylist": true}
  ]
}
JSON
start_fake_service "$fake" "$work/whole.json" "$work/fake.stderr"
start_watch whole "$work/whole/first" -u wholehost
first=$pid
wait_for_text "$work/whole/first" " is live: " || echo "gave up waiting for the recording"
for log in "$work"/whole/rec/*.log; do wait_for_text "$log" "Segments written: 3" || true; done

# A second watch on the folder, while the first runs.
status=0
out=$(cd "$work/whole" && "$binary" watch -c "$work/cookies.txt" -o rec -u wholehost </dev/null 2>&1) ||
    status=$?
check "lock: a second watch ends with status 1" "status $status" test "$status" -eq 1
expect "lock: it names the first one" "$(tail -n 1 <<<"$out")" \
    "[-] another watch (pid $first) is already watching $work/whole/rec"

pid=$first
stop_watch TERM
check "stop: exit status 0" "status $status" test "$status" -eq 0
state=$(cat "$work/whole/rec/.tarnwick-watch.json")
check "stop: the state keeps the Space as stopped, not ended" "$state" \
    grep -qE '"1WholeTalk":\{[^}]*"status":"stopped"' <<<"$state"
check "stop: the lock is gone with the watch" "" test ! -e "$work/whole/rec/.tarnwick-watch.lock"
partial=$(sed -n 's|^\[watch\] .* interrupted; partial recording saved to ||p' "$work/whole/first")

start_watch whole "$work/whole/second" --json -u wholehost
wait_for_text "$work/whole/second" '"event":"finished"' || echo "gave up waiting for the second recording"
stop_watch INT
check "restart: exit status 0" "status $status" test "$status" -eq 0
bad_lines=$(jq -R 'fromjson? // "BAD" | select(. == "BAD" or (type == "object" and has("event") | not))' \
    "$work/whole/second" | wc -l)
expect "json: every line is an event" "$bad_lines" 0
live=$(jq -c 'select(.event == "live")' "$work/whole/second")
check "restart: recorded again, naming the earlier partial file" "$live" \
    test "$(jq -r '.earlier' <<<"$live")" = "$partial"
finished=$(jq -c 'select(.event == "finished")' "$work/whole/second")
expect "json: the finished event names host and Space" "$(jq -r '.user + " " + .space' <<<"$finished")" \
    "wholehost 1WholeTalk"
file=$(jq -r '.file' <<<"$finished")
duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$file" || true)
check "restart: the second file holds the whole Space (40 s)" "duration ${duration:-none}" \
    awk -v d="${duration:-0}" 'BEGIN { exit !(d >= 39) }'
stop_fake_service

# --- 1,000 hosts: a restarted watch polls them all at once from the ids it kept.
mkdir -p "$work/many"
cat >"$work/many.json" <<JSON
{"options": {"generatedUsers": 1000, "requestLogPath": "$work/many/requests.jsonl"}, "spaces": []}
JSON
seq 1 1000 | sed 's/^/host/' >"$work/many/hosts.txt"
start_fake_service "$fake" "$work/many.json" "$work/fake.stderr"
export TARNWICK_WATCH_SPEEDUP=100
# The ids an earlier watch looked up, kept in its state.
mkdir -p "$work/many/rec"
jq -n '{version: 2, spaces: {}, hosts: ([range(1; 1001)] |
    map({key: "host\(.)", value: {id: "\(5000000 + .)", checkedAt: 0}}) | from_entries)}' \
    >"$work/many/rec/.tarnwick-watch.json"
touch "$work/many/requests.jsonl"
before=$(wc -l <"$work/many/requests.jsonl")
restart=$(date +%s.%N)
start_watch many "$work/many/second" --users-file "$work/many/hosts.txt"
for _ in $(seq 300); do
    (($(tail -n +$((before + 1)) "$work/many/requests.jsonl" | grep -c avatar_content || true) >= 10)) && break
    sleep 0.1
done
stop_watch INT
after=$(tail -n +$((before + 1)) "$work/many/requests.jsonl")
expect "many: no lookup after the restart" "$(grep -c UserByScreenName <<<"$after" || true)" 0
tenth=$(grep avatar_content <<<"$after" | sed -n '10s/.*"at":\([0-9.]*\)}$/\1/p')
# One interval is 30 s, divided by the speedup of 100; the program's own start comes first.
check "many: all 1,000 hosts polled within one interval of the restart" \
    "tenth poll $(awk -v a="${tenth:-0}" -v b="$restart" 'BEGIN { print a - b }') s after" \
    awk -v a="${tenth:-0}" -v b="$restart" 'BEGIN { exit !(a > 0 && a - b <= 0.3 + 0.5) }'

if ((failed > 0)); then
    echo "--- fake service stderr:"
    cat "$work/fake.stderr" || true
fi
finish_checks "watch_restart"
