#!/usr/bin/env bash
# tarnwick.exe under Wine recording an ended Space's replay: the default name in the working
# folder, an output named C:\... and one relative with backslashes, folders named in other
# scripts than ASCII, ffmpeg.exe found on the search path with its exit status passed on.
# Usage: replay_test.sh EXE FAKE STAND_IN_DIR HELPERS_DIR (see windows.bash)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/checks.bash"
source "$(dirname "${BASH_SOURCE[0]}")/windows.bash"

use_windows_program "$@"
drive_c_folder=$WINEPREFIX/drive_c/tarnwick-e2e-$$
trap 'stop_fake_service; rm -rf "$work" "$drive_c_folder"' EXIT

cat >"$work/scenario.json" <<'JSON'
{
  "options": {"chunkSeconds": 2, "chunkPool": 2},
  "spaces": [{"id": "1eEndedSpace", "mediaKey": "28_1800000000000000001",
              "title": "Replay on Windows", "creatorName": "Host Name", "screenName": "hostname",
              "segments": 4}]
}
JSON
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"
use_fake_ca_from_windows
space=https://x.com/i/spaces/1eEndedSpace

# check_recording NAME FILE: an AAC recording of the whole replay, tagged, with its sidecar.
check_recording() {
    local name=$1 file=$2 probe
    check "$name: the recording exists" "$file" test -s "$file"
    probe=$(ffprobe -v error -show_entries stream=codec_name:format=duration:format_tags=title,artist,composer \
        -of default=noprint_wrappers=1 "$file" 2>&1 || true)
    expect "$name: codec" "$(sed -n 's/^codec_name=//p' <<<"$probe" | head -1)" aac
    expect "$name: title tag" "$(sed -n 's/^TAG:title=//p' <<<"$probe")" "Replay on Windows"
    expect "$name: artist tag" "$(sed -n 's/^TAG:artist=//p' <<<"$probe")" hostname
    expect "$name: composer tag" "$(sed -n 's/^TAG:composer=//p' <<<"$probe")" "Host Name"
    check "$name: the whole replay" "ffprobe: $probe" awk -v d="$(sed -n 's/^duration=//p' <<<"$probe")" \
        'BEGIN { exit !(d > 7.5 && d < 8.5) }'
    check "$name: the sidecar is one line of the Space's record" "$file.json" \
        grep -q '"title":"Replay on Windows"' "$file.json"
    local leftovers
    leftovers=$(cd "$(dirname "$file")" && ls -A | grep -vxF -e "$(basename "$file")" \
        -e "$(basename "$file").json" || true)
    check "$name: nothing else is left beside it" "left: $leftovers" test -z "$leftovers"
}

# --- The default name, in the working folder.
run_in "$work/default" -s "$space"
check "default: exits 0" "status $status; output: $out" test "$status" -eq 0
output=$(sed -n 's/^\[+\] Done! Output: //p' <<<"$out")
check "default: a Windows path in the working folder" "$output" \
    grep -qxE "$(windows_path "$work/default" | sed 's/\\/\\\\/g')\\\\replay-on-windows_[0-9]{8}-[0-9]{6}\.m4a" <<<"$output"
check_recording default "$(unix_path "$output")"

# --- An output on drive C:.
mkdir -p "$drive_c_folder"
run_in "$work/drive-c" -s "$space" -o "C:\\tarnwick-e2e-$$\\talk.m4a"
check "drive C: exits 0" "status $status; output: $out" test "$status" -eq 0
check_recording "drive C:" "$drive_c_folder/talk.m4a"

# --- A relative output with backslashes.
mkdir -p "$work/relative/out/sub"
run_in "$work/relative" -s "$space" -o 'out\sub\talk.m4a'
check "relative: exits 0" "status $status; output: $out" test "$status" -eq 0
check_recording relative "$work/relative/out/sub/talk.m4a"

# --- Folders whose names are not ASCII: the working folder and the output's.
mkdir -p "$work/Música 音楽/Grabación"
run_in "$work/Música 音楽" -s "$space" -o 'Grabación\charla.m4a'
check "not ASCII: exits 0" "status $status; output: $out" test "$status" -eq 0
check_recording "not ASCII" "$work/Música 音楽/Grabación/charla.m4a"
check "not ASCII: no temporary file left in the working folder" \
    "$(ls -A "$work/Música 音楽")" test "$(ls -A "$work/Música 音楽")" = Grabación

# --- ffmpeg failing: its exit status is reported and no recording is passed off as done.
printf '#!/bin/sh\nexit 3\n' >"$work/failing-ffmpeg"
chmod +x "$work/failing-ffmpeg"
TARNWICK_TEST_FFMPEG=$work/failing-ffmpeg run_in "$work/failing" -s "$space" -o talk.m4a
check "failing ffmpeg: the run fails" "status $status" test "$status" -ne 0
check "failing ffmpeg: its exit status is named" "output: $out" grep -q 'exit status 3' <<<"$out"
check "failing ffmpeg: no recording" "$(ls -A "$work/failing")" test ! -e "$work/failing/talk.m4a"

if ((failed > 0)); then
    echo "--- fake service stderr:"
    cat "$work/fake.stderr" || true
fi
finish_checks "windows replay"
