#!/usr/bin/env bash
# Damaged chunks in the middle of a live Space, in the shapes a broken service sends with status
# 200, and Ctrl+C while the finished recording is being converted: every other chunk is in the
# file, or a "[!] " line names what is missing and the captured audio is kept.
# Usage: damaged_chunk_test.sh <tarnwick binary> <fake service binary>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

use_program_and_fake_service "$1" "$2"
trap 'stop_fake_service; rm -rf "$work"' EXIT

# Eight one-second chunks each. Chunk 4 of each damaged Space is damaged on every answer; in
# 1Healed, only on its first two answers, so a later poll gets it whole.
space() {
    printf '{"id": "%s", "mediaKey": "28_%s", "title": "Talk", "liveSegments": 8,
      "segmentInterval": 0.2, "liveWindow": 6, "replayDelay": -1%s}' "$1" "$2" "$3"
}
cat >"$work/scenario.json" <<JSON
{
  "options": {"chunkSeconds": 1, "chunkPool": 8},
  "spaces": [
    $(space 1Zeros 1800000000000000021 ', "damagedChunk": 4, "damage": "adtsSyncThenZeros"'),
    $(space 1Html 1800000000000000022 ', "damagedChunk": 4, "damage": "tagThenHtml"'),
    $(space 1Gateway 1800000000000000023 ', "damagedChunk": 4, "damage": "gatewayTimeoutText"'),
    $(space 1Healed 1800000000000000024 ', "damagedChunk": 4, "damagedTimes": 2'),
    $(space 1Forms 1800000000000000025 ', "chunkForm": "id3Junk", "strayBytes": 3'),
    $(space 1Finish 1800000000000000026 '')
  ]
}
JSON
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"
export TARNWICK_POLL_INTERVAL=0.1

# record NAME SPACE: records SPACE into NAME/Talk.m4a; sets $out, $status and $dir.
record() {
    dir=$work/$1
    mkdir -p "$dir"
    status=0
    (cd "$dir" && exec "$binary" -s "https://x.com/i/spaces/$2" -o Talk.m4a --replay-wait 0 \
        </dev/null >"$dir/stdout" 2>&1) || status=$?
    out=$(cat "$dir/stdout")
}

# seconds FILE: how long FILE plays, by ffprobe.
seconds() {
    ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" 2>/dev/null || echo 0
}

# expect_audio NAME SECONDS: the run NAME made Talk.m4a playing about SECONDS, or said which
# chunks it lacks on a "[!] " line and kept the captured audio.
expect_audio() {
    local name=$1 want=$2 got kept
    got=$(seconds "$dir/Talk.m4a")
    kept=$(cd "$dir" && ls tarn-*.ts 2>/dev/null || true)
    if awk -v g="$got" -v w="$want" 'BEGIN { exit !(g >= w - 0.5) }'; then
        check "$name: exit status 0" "status $status" test "$status" -eq 0
        check "$name: done" "$out" grep -q '^\[+\] Done! Output: ' <<<"$out"
        check "$name: nothing temporary left" "kept: $kept" test -z "$kept"
    else
        check "$name: the missing audio is named" "$out" grep -q '^\[!\] .*missing' <<<"$out"
        check "$name: and the captured audio kept" "kept: $kept" test -n "$kept"
    fi
    check "$name: no error page in the audio" "" \
        bash -c "! grep -qaE 'DOCTYPE|Gateway Timeout' '$dir/Talk.m4a'"
}

for damaged in Zeros Html Gateway; do
    record "$damaged" "1$damaged"
    expect_audio "$damaged" 7
done
record healed 1Healed
expect_audio healed 8
record forms 1Forms
expect_audio forms 8

# Ctrl+C from the terminal while the finished recording is converted: it reaches the program
# alone (ffmpeg runs in a group of its own), which lets the conversion end and says so.
mkdir -p "$work/slow-bin"
cat >"$work/slow-bin/ffmpeg" <<SCRIPT
#!/bin/sh
echo started >converting
while [ ! -e go ]; do sleep 0.05; done
exec "$(command -v ffmpeg)" "\$@"
SCRIPT
chmod +x "$work/slow-bin/ffmpeg"
dir=$work/finish
mkdir -p "$dir"
(cd "$dir" && PATH="$work/slow-bin:$PATH" exec setsid "$binary" -s https://x.com/i/spaces/1Finish \
    -o Talk.m4a --replay-wait 0 </dev/null >"$dir/stdout" 2>&1) &
pid=$!
wait_for_text "$dir/stdout" "Converting live recording" || true
wait_for_text "$dir/converting" started || true
kill -INT -- "-$pid"  # the whole process group of the program, as the terminal sends it
wait_for_text "$dir/stdout" "[*] Finishing the recording; press Ctrl+C again to stop at once" || true
touch "$dir/go"
status=0
wait "$pid" || status=$?
out=$(cat "$dir/stdout")
check "finish: exit status 0" "status $status" test "$status" -eq 0
check "finish: said" "$out" grep -qF "[*] Finishing the recording; press Ctrl+C again" <<<"$out"
check "finish: the recording is whole" "$(seconds "$dir/Talk.m4a")" \
    awk -v g="$(seconds "$dir/Talk.m4a")" 'BEGIN { exit !(g >= 7.5) }'
check "finish: with its metadata file" "" test -s "$dir/Talk.m4a.json"
leftovers=$(cd "$dir" && ls -d tarn-*.ts cover_*.jpg *.tarn-finishing* Talk_partial* 2>/dev/null || true)
check "finish: nothing temporary left" "left: $leftovers" test -z "$leftovers"

if ((failed > 0)); then
    echo "--- fake service stderr:"
    cat "$work/fake.stderr" || true
fi
finish_checks "damaged chunk"
