#!/usr/bin/env bash
# Ctrl+C while a segment fetch hangs: the fetch is cut off at once and the partial file saved,
# however long the stall limit would let the fetch hang. The stall limit here is an hour and the
# chunk says nothing for ten minutes, so a run that waited for either would outlast the test.
# Usage: interrupt_during_stall_test.sh <tarnwick binary> <fake service binary>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

use_program_and_fake_service "$1" "$2"
trap 'stop_fake_service; rm -rf "$work"' EXIT

cat >"$work/scenario.json" <<JSON
{
  "options": {"chunkSeconds": 1, "chunkPool": 4, "stallSeconds": 600,
              "requestLogPath": "$work/requests.jsonl"},
  "spaces": [
    {"id": "1StalledTalk", "mediaKey": "28_1800000000000000021", "liveSegments": 600,
     "segmentInterval": 0.2, "liveWindow": 10, "replayDelay": -1, "stalledChunk": 3}
  ]
}
JSON
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"
export TARNWICK_POLL_INTERVAL=0.1 TARNWICK_STALL_LIMIT=3600

dir=$work/stalled
mkdir "$dir"
(cd "$dir" && exec "$binary" -s https://x.com/i/spaces/1StalledTalk -o Talk.m4a \
    </dev/null >"$dir/stdout" 2>&1) &
pid=$!
# The moment: the stalled chunk has been asked for, and the program waits for its answer.
wait_for_text "$work/requests.jsonl" "_3_a.aac" || true
kill -INT "$pid"
status=0
wait "$pid" || status=$?
out=$(cat "$dir/stdout")

check "stalled: exit status 0" "status $status" test "$status" -eq 0
check "stalled: the partial file is saved" "$out" \
    grep -qF "[+] Partial recording saved to $dir/Talk_partial.m4a" <<<"$out"
check "stalled: with the three chunks before the stall" "$out" \
    grep -qF "Segments written: 3" <<<"$out"
leftovers=$(cd "$dir" && ls -d tarn-*.ts cover_*.jpg *.tarn-finishing* 2>/dev/null || true)
check "stalled: nothing temporary left" "left: $leftovers" test -z "$leftovers"

finish_checks "interrupt during a stall"
