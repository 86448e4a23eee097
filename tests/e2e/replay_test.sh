#!/usr/bin/env bash
# Recording an ended Space's replay as a user does: the built program against the fake service
# program, in a working directory of its own, with the default output name (also for a title
# whose transliteration is far longer than a file name may be).
# Usage: replay_test.sh <tarnwick binary> <fake service binary>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

use_program_and_fake_service "$1" "$2"
trap 'stop_fake_service; rm -rf "$work"' EXIT

chunks=4
chunk_seconds=2
long_title=$(printf '日本語で話す長いスペースのタイトル%.0s' {1..5})
cat >"$work/scenario.json" <<JSON
{
  "options": {"chunkSeconds": $chunk_seconds, "chunkPool": 2},
  "spaces": [{"id": "1eEndedSpace", "mediaKey": "28_1800000000000000001",
              "title": "Replay check", "creatorName": "Host Name", "screenName": "hostname",
              "segments": $chunks},
             {"id": "1eLongTitle", "mediaKey": "28_1800000000000000002",
              "title": "$long_title", "segments": 1}]
}
JSON
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"

# run_in DIR ARGS...: runs the program in a new DIR; sets $out (stdout and stderr) and $status.
run_in() {
    local dir=$1
    shift
    mkdir "$dir"
    status=0
    out=$(cd "$dir" && "$binary" "$@" </dev/null 2>&1) || status=$?
}

# --- An ended Space with a published replay.
run_in "$work/replay" -s https://x.com/i/spaces/1eEndedSpace
check "replay run exits 0" "status $status" test "$status" -eq 0
output=$(sed -n 's/^\[+\] Done! Output: //p' <<<"$out")
check "replay run ends with the Done line" "output was: $out" test -n "$output"
check "default name: title slug and time stamp, in the working directory" "$output" \
    grep -qxE "$work/replay/replay-check_[0-9]{8}-[0-9]{6}\.m4a" <<<"$output"
check "the recording exists" "$output" test -s "$output"

probe=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name:format=duration \
    -of default=noprint_wrappers=1 "$output" 2>&1 || true)
codec=$(sed -n 's/^codec_name=//p' <<<"$probe")
duration=$(sed -n 's/^duration=//p' <<<"$probe")
expected=$((chunks * chunk_seconds))
check "the audio is AAC" "ffprobe: $probe" test "$codec" = aac
check "duration is near $expected s" "ffprobe duration: ${duration:-none}" \
    awk -v d="${duration:-0}" -v e="$expected" 'BEGIN { exit !(d > e - 0.5 && d < e + 0.5) }'

check "the metadata sidecar exists" "$output.json" test -s "$output.json"
lines=$(wc -l 2>/dev/null <"$output.json" || echo 0)
check "the sidecar is one line" "$lines lines" test "$lines" -eq 1
check "the sidecar holds the Space record" "$(head -c 300 "$output.json" 2>/dev/null)" \
    grep -q '"title":"Replay check"' "$output.json"

leftovers=$(cd "$work/replay" && ls -d tarn-*.ts cover_*.jpg 2>/dev/null || true)
check "no temporary files are left" "left: $leftovers" test -z "$leftovers"

# --- A long Japanese title and no -o: the name is shortened to fit, never refused.
run_in "$work/long" -s https://x.com/i/spaces/1eLongTitle
check "long title run exits 0" "output was: $out" test "$status" -eq 0
output=$(sed -n 's/^\[+\] Done! Output: //p' <<<"$out")
check "long title: a shortened slug and a time stamp" "$output" \
    grep -qxE "$work/long/ri-ben-yu-[a-z0-9-]+_[0-9]{8}-[0-9]{6}\.m4a" <<<"$output"
check "long title: the recording and its sidecar exist" "$(ls "$work/long")" \
    test -s "$output" -a -s "$output.json"

# --- A Space the service does not know: an error line, status 1, and no file.
run_in "$work/unknown" -s https://x.com/i/spaces/NoSuchSpace
check "unknown Space exits 1" "status $status" test "$status" -eq 1
check "unknown Space says why" "output was: $out" \
    grep -q '^\[-\] Error getting space info: ' <<<"$out"
created=$(ls -A "$work/unknown")
check "unknown Space creates nothing" "created: $created" test -z "$created"

if ((failed > 0)); then
    echo "--- fake service stderr:"
    cat "$work/fake.stderr" || true
fi
finish_checks "replay"
