#!/usr/bin/env bash
# tarnwick.exe under Wine recording a live Space joined late, with --from-start and
# --with-chat, trusting the fake service through the Windows certificate store alone (its CA
# added to the user's ROOT store, no CA file set), for HTTPS and the chat's WSS alike; then a CA
# file set by SSL_CERT_FILE replacing the store.
# Usage: live_test.sh EXE FAKE STAND_IN_DIR HELPERS_DIR (see windows.bash)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/checks.bash"
source "$(dirname "${BASH_SOURCE[0]}")/windows.bash"

use_windows_program "$@"
ca_in_store=
cleanup() {
    if [[ -n $ca_in_store ]]; then wine "$helpers/root_store.exe" remove "$ca_in_store" || true; fi
    stop_fake_service
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/scenario.json" <<'JSON'
{
  "options": {"chunkSeconds": 1.0, "chunkPool": 4},
  "spaces": [
    {"id": "1LateChat", "mediaKey": "28_1900000000000000001", "title": "Late with chat",
     "creatorName": "Host Name", "screenName": "hostname", "participantCount": 5,
     "liveSegments": 8, "segmentInterval": 0.5, "startedSecondsAgo": 2.2, "liveWindow": 3,
     "replayDelay": -1, "wholeSpacePlaylist": true,
     "chat": {"liveEventInterval": 0.3,
              "live": [{"kind": "join", "name": "Mira"},
                       {"kind": "chat", "name": "Mira", "text": "Hello from Windows"}],
              "liveEnd": "close", "closeCode": 1001}},
    {"id": "1eEndedSpace", "state": "Ended", "mediaKey": "28_1900000000000000002",
     "title": "Ended", "segments": 2}
  ]
}
JSON
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"
unset CURL_CA_BUNDLE SSL_CERT_FILE
wine "$helpers/root_store.exe" add "$(windows_path "$FAKE_CA")"
ca_in_store=$(windows_path "$FAKE_CA")
export TARNWICK_POLL_INTERVAL=0.5

run_in "$work/live" -s https://x.com/i/spaces/1LateChat --from-start --with-chat \
    --replay-wait 0 -o talk.m4a
check "live: exits 0" "status $status; output: $out" test "$status" -eq 0
recording=$work/live/talk.m4a
check "live: the recording exists" "$(ls -A "$work/live")" test -s "$recording"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$recording" 2>&1 || true)
check "live: from the Space's first chunk (8 s)" "duration: $duration" \
    awk -v d="${duration:-0}" 'BEGIN { exit !(d > 7.5 && d < 8.5) }'
check "live: the sidecar exists" "$recording.json" test -s "$recording.json"
check "live: the chat came over WSS" "$(cat "$work/live/talk_live_chat.txt" 2>&1)" \
    grep -q 'Mira: Hello from Windows' "$work/live/talk_live_chat.txt"
# Joined late, it held the live chunks in a file of their own while it fetched the start: that
# file, the segment file, the cover and the finishing file are all gone.
work_files=$(work_files_in "$work/live")
check "live: no work file is left after a late join" "left: $work_files" test -z "$work_files"

# A CA file replaces the store: with an unrelated one the service is not trusted.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=unrelated \
    -keyout "$work/unrelated.key" -out "$work/unrelated.pem" -days 1 2>/dev/null
SSL_CERT_FILE=$(windows_path "$work/unrelated.pem") \
    run_in "$work/untrusted" -s https://x.com/i/spaces/1eEndedSpace
check "unrelated CA file: the run fails" "status $status; output: $out" test "$status" -ne 0
check "unrelated CA file: a certificate error" "output: $out" grep -qi 'certificate' <<<"$out"
check "unrelated CA file: nothing is recorded" "$(ls -A "$work/untrusted")" \
    test -z "$(ls -A "$work/untrusted")"

if ((failed > 0)); then
    echo "--- fake service stderr:"
    cat "$work/fake.stderr" || true
fi
finish_checks "windows live"
