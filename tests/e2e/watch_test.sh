#!/usr/bin/env bash
# `tarnwick watch` as a user runs it against the fake service: hosts that start Spaces at set
# times are recorded once each from their first chunk; Ctrl+C leaves a partial file for every
# running recording; a restarted watch records again the Spaces it stopped and goes on watching;
# rate limits are waited out and polls stay 1.1 s apart; missing cookies stop it before any call.
# Usage: watch_test.sh <tarnwick binary> <fake service binary>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

use_program_and_fake_service "$1" "$2"
trap 'stop_fake_service; rm -rf "$work"' EXIT

printf 'localhost\tFALSE\t/\tTRUE\t0\tauth_token\tgood-auth-token\nlocalhost\tFALSE\t/\tTRUE\t0\tct0\tcsrf1\n' \
    >"$work/cookies.txt"
export TARNWICK_POLL_INTERVAL=0.2

# start_watch NAME ARGS...: starts the watch in the background in NAME (made if missing, with
# the recordings in NAME/rec and the output in NAME/stdout); sets $pid.
start_watch() {
    local name=$1
    shift
    mkdir -p "$work/$name/rec"
    (cd "$work/$name" && exec "$binary" watch -c "$work/cookies.txt" -o rec --replay-wait 0 "$@" \
        </dev/null >"$work/$name/stdout" 2>&1) &
    pid=$!
}

# interrupt_watch NAME: one Ctrl+C to the watch started last, then waits for it; sets $out and
# $status.
interrupt_watch() {
    kill -INT "$pid"
    status=0
    wait "$pid" || status=$?
    out=$(cat "$work/$1/stdout")
}

# count TEXT: how many lines of $out contain TEXT.
count() { grep -cF -- "$1" <<<"$out" || true; }

# wait_for_lines FILE TEXT N: waits (up to 60 s) until FILE has N lines containing TEXT.
wait_for_lines() {
    local tries=0
    until (($(grep -cF -- "$2" "$1" 2>/dev/null || true) >= $3)); do
        ((tries++ > 600)) && return 1
        sleep 0.1
    done
}

# --- Recording: two of three hosts start Spaces at different times; a fourth name is unknown.
cat >"$work/hosts.json" <<'JSON'
{
  "options": {"chunkSeconds": 1, "chunkPool": 4, "requestLogPath": "REQUEST_LOG",
              "users": [{"screenName": "quiethost", "restId": "300"}]},
  "spaces": [
    {"id": "1MorningTalk", "mediaKey": "28_1900000000000000001", "title": "Morning talk",
     "screenName": "earlyhost", "restId": "100", "startsAt": 2, "liveSegments": 8,
     "segmentInterval": 0.5, "replayDelay": -1, "wholeSpacePlaylist": true, "snapshotEvery": 1},
    {"id": "1EveningTalk", "mediaKey": "28_1900000000000000002", "title": "Evening talk",
     "screenName": "latehost", "restId": "200", "startsAt": 7, "liveSegments": 8,
     "segmentInterval": 0.5, "replayDelay": -1, "wholeSpacePlaylist": true, "snapshotEvery": 1}
  ]
}
JSON
mkdir -p "$work/hosts"
sed -i "s|REQUEST_LOG|$work/hosts/requests.jsonl|" "$work/hosts.json"
start_fake_service "$fake" "$work/hosts.json" "$work/fake.stderr"
export TARNWICK_WATCH_SPEEDUP=20
start_watch hosts -u @earlyhost,latehost -u quiethost -u nobodyhere
wait_for_lines "$work/hosts/stdout" " finished (" 2 || echo "gave up waiting for two recordings"
# A few more polls (the fake's log shows them): a Space that has ended must not come back.
polls=$(grep -c avatar_content "$work/hosts/requests.jsonl")
wait_for_lines "$work/hosts/requests.jsonl" avatar_content $((polls + 3)) || true
interrupt_watch hosts
rec=$work/hosts/rec
check "hosts: exit status 0" "status $status" test "$status" -eq 0
expect "hosts: the unknown user is named once" "$(count '[watch] @nobodyhere: no such user')" 1
expect "hosts: each Space goes live once" \
    "$(count '[watch] @earlyhost is live: "Morning talk" -> '"$rec"'/morning-talk_')/$(count '[watch] @latehost is live: "Evening talk" -> '"$rec"'/evening-talk_')" \
    "1/1"
expect "hosts: the quiet host records nothing" "$(count '@quiethost')" 0
expect "hosts: two recordings finished" "$(count ' finished (')" 2
recordings=$(cd "$rec" && ls *.m4a 2>/dev/null | sort | tr '\n' ' ')
check "hosts: one file per Space" "$recordings" \
    grep -qxE 'evening-talk_[0-9]{8}-[0-9]{6}\.m4a morning-talk_[0-9]{8}-[0-9]{6}\.m4a ' <<<"$recordings"
for file in "$rec"/*.m4a; do
    duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$file" || true)
    check "hosts: $(basename "$file") holds the Space from its first chunk" "duration ${duration:-none}" \
        awk -v d="${duration:-0}" 'BEGIN { exit !(d >= 7.5) }'
    check "hosts: $(basename "$file") has its log" "" test -s "$file.log"
done
state=$(cat "$rec/.tarnwick-watch.json")
check "hosts: the state names both Spaces finished" "$state" \
    grep -qE '"1EveningTalk":\{[^}]*"status":"finished".*"1MorningTalk":\{[^}]*"status":"finished"' <<<"$state"
leftovers=$(cd "$work/hosts" && ls -d tarn-*.ts cover_*.jpg rec/*.tarn-finishing* rec/*.new 2>/dev/null || true)
check "hosts: nothing temporary left" "left: $leftovers" test -z "$leftovers"
stop_fake_service

# --- Interrupt and restart: two long Spaces run when Ctrl+C comes; a third starts later.
cat >"$work/long.json" <<'JSON'
{
  "options": {"chunkSeconds": 1, "chunkPool": 4},
  "spaces": [
    {"id": "1LongTalkOne", "mediaKey": "28_1900000000000000003", "title": "Long talk",
     "screenName": "hostone", "restId": "101", "startsAt": 0, "liveSegments": 3000,
     "segmentInterval": 0.2, "replayDelay": -1, "wholeSpacePlaylist": true},
    {"id": "1LongTalkTwo", "mediaKey": "28_1900000000000000004", "title": "",
     "screenName": "hosttwo", "restId": "102", "startsAt": 0, "liveSegments": 3000,
     "segmentInterval": 0.2, "replayDelay": -1, "wholeSpacePlaylist": true},
    {"id": "1LaterTalk", "mediaKey": "28_1900000000000000005", "title": "Later talk",
     "screenName": "hostthree", "restId": "103", "startsAt": 30, "liveSegments": 3000,
     "segmentInterval": 0.2, "replayDelay": -1, "wholeSpacePlaylist": true}
  ]
}
JSON
start_fake_service "$fake" "$work/long.json" "$work/fake.stderr"
start_watch long -u hostone,hosttwo,hostthree
wait_for_lines "$work/long/stdout" " is live: " 2 || echo "gave up waiting for two recordings"
for log in "$work"/long/rec/*.log; do wait_for_text "$log" "Segments written: 3" || true; done
interrupt_watch long
rec=$work/long/rec
check "interrupt: exit status 0" "status $status" test "$status" -eq 0
expect "interrupt: the recordings are told" "$(count '[watch] Stopping; waiting for 2 recording(s)')" 1
for base in long-talk hosttwo; do
    partial=$(sed -n "s|^\[watch\] .* interrupted; partial recording saved to ||p" <<<"$out" |
        grep "/${base}_" || true)
    check "interrupt: $base's partial file is named" "$out" test -n "$partial"
    check "interrupt: $base's partial file is there" "$partial" test -s "${partial:-none}"
    check "interrupt: $base's partial file has its sidecar" "$partial.json" test -s "${partial:-none}.json"
done
leftovers=$(cd "$work/long" && ls -d tarn-*.ts cover_*.jpg rec/*.tarn-finishing* 2>/dev/null || true)
check "interrupt: nothing temporary left" "left: $leftovers" test -z "$leftovers"

mv "$work/long/stdout" "$work/long/first-stdout"
start_watch long -u hostone,hosttwo,hostthree
wait_for_text "$work/long/stdout" 'is live: "Later talk"' || echo "gave up waiting for the later talk"
interrupt_watch long
check "restart: exit status 0" "status $status" test "$status" -eq 0
expect "restart: the Spaces it stopped are recorded again, from their start" \
    "$(count '@hostone is live')/$(count '@hosttwo is live')" "1/1"
expect "restart: each names the earlier partial file" \
    "$(count 'again from its start; the earlier recording, stopped with the watch, is ')" 2
expect "restart: watching goes on" "$(count '[watch] @hostthree is live: "Later talk"')" 1

# A second Ctrl+C while the recordings save: each gets a second interrupt and ends at once, and
# so does the watch.
start_watch twice -u hostone,hosttwo
wait_for_lines "$work/twice/stdout" " is live: " 2 || echo "gave up waiting for two recordings"
for log in "$work"/twice/rec/*.log; do wait_for_text "$log" "Segments written: 3" || true; done
kill -INT "$pid"
wait_for_text "$work/twice/stdout" "[watch] Stopping; waiting for 2 recording(s)" || true
interrupt_watch twice
check "twice: exit status 1" "status $status" test "$status" -eq 1
check "twice: the watch says so" "$out" grep -qF "[watch] Interrupted again; the recordings end at once" <<<"$out"
# Each recording has ended, at once or (when the second interrupt came after it had saved)
# with its partial file.
for _ in $(seq 100); do pgrep -f -- "$work/twice/rec/" >/dev/null || break; sleep 0.1; done
check "twice: no recording left running" "$(pgrep -af -- "$work/twice/rec/" || true)" \
    test -z "$(pgrep -f -- "$work/twice/rec/" || true)"
for log in "$work"/twice/rec/*.log; do
    check "twice: $(basename "$log" .m4a.log) ended by the interrupts" "$(tail -n 3 "$log")" \
        grep -qE '^\[-\] Interrupted again|^\[\+\] Partial recording saved to ' "$log"
done
stop_fake_service

# --- Rate limits at the real pace: the first poll answers 429 with a reset 2 s ahead.
unset TARNWICK_WATCH_SPEEDUP
mkdir -p "$work/limited"
cat >"$work/limited.json" <<JSON
{
  "options": {"requestLogPath": "$work/limited/requests.jsonl",
              "users": [{"screenName": "somehost", "restId": "400"}],
              "tooManyRequestsAt": [1], "tooManyResetSeconds": 2},
  "spaces": []
}
JSON
start_fake_service "$fake" "$work/limited.json" "$work/fake.stderr"
log=$work/limited/requests.jsonl
start_watch limited -u somehost --interval 10
wait_for_lines "$log" avatar_content 2 || echo "gave up waiting for the second poll"
interrupt_watch limited
check "limited: exit status 0" "status $status" test "$status" -eq 0
check "limited: the wait is told" "$out" grep -qE '^\[watch\] rate limited, waiting [23] s$' <<<"$out"
# Arrival times of the polls: look-ups are paced on their own.
polls=$(grep avatar_content "$log" | sed -n 's/.*"at":\([0-9.]*\)}$/\1/p')
check "limited: the 429 is waited out until its reset" "$polls" \
    awk 'NR == 1 { first = $1 } NR == 2 { exit !($1 - first >= 2) }' <<<"$polls"
expect "limited: every call of the watch is logged" "$(wc -l <"$log")" 4
closest=$(awk 'NR > 1 { gap = $1 - last; if (min == "" || gap < min) min = gap } { last = $1 }
    END { print min }' <<<"$polls")
check "limited: no two polls closer than 1.1 s" "closest gap ${closest:-none} s" \
    awk -v g="${closest:-0}" 'BEGIN { exit !(g >= 1.1) }'

# --- Bad input: no cookies, or cookies the service refuses.
before=$(wc -l <"$log")
status=0
out=$(cd "$work/limited" && "$binary" watch -u somehost </dev/null 2>&1) || status=$?
check "no cookies: exit status 1" "status $status" test "$status" -eq 1
check "no cookies: a clear error" "$out" grep -qF "[-] Watching needs your account's cookies: give the cookie file with -c" <<<"$out"
expect "no cookies: no call made" "$(wc -l <"$log")" "$before"

printf 'localhost\tFALSE\t/\tTRUE\t0\tauth_token\texpired\nlocalhost\tFALSE\t/\tTRUE\t0\tct0\tc\n' \
    >"$work/expired.txt"
status=0
out=$(cd "$work/limited" && TARNWICK_WATCH_SPEEDUP=20 "$binary" watch -u somehost -c "$work/expired.txt" \
    -o rec </dev/null 2>&1) || status=$?
check "refused cookies: exit status 1" "status $status" test "$status" -eq 1
check "refused cookies: the cookie file is named" "$out" \
    grep -qF "[-] the service refused the cookies of $work/expired.txt (HTTP 401)" <<<"$out"
expect "refused cookies: tried again twice first" \
    "$(grep -c "refused the cookies of .*; trying again in " <<<"$out" || true)" 2

if ((failed > 0)); then
    echo "--- fake service stderr:"
    cat "$work/fake.stderr" || true
fi
finish_checks "watch"
