#!/usr/bin/env bash
# A chat service that misbehaves costs the chat, never the audio: against each misbehaviour the
# live recording holds every chunk the playlist listed, and the program ends by itself.
#   silent:  the chat access host never answers, with one-second polls and a two-chunk window
#   nested:  one 15 MB live message of nested "[", under a 1 GB address-space limit
#   flood:   chat messages as fast as the program takes them, for ten seconds
#   endless: a chat history that hands out a new cursor on every page
# Usage: chat_cannot_cost_audio_test.sh <tarnwick binary> <fake service binary>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

use_program_and_fake_service "$1" "$2"
trap 'stop_fake_service; rm -rf "$work"' EXIT

# Each Space runs its chunks of one second, one per second, from the recording's first request.
space() {  # ID CHUNKS WINDOW CHAT
    printf '{"id": "%s", "mediaKey": "28_%s", "liveSegments": %s, "segmentInterval": 1,
      "liveWindow": %s, "replayDelay": -1, "chat": %s}' "$1" "$1" "$2" "$3" "$4"
}
{
    printf '{"options": {"chunkSeconds": 1, "chunkPool": 4}, "spaces": [\n'
    space 1Silent 10 2 '{"access": "silent"}'
    printf ',\n'
    space 1Nested 8 3 '{"live": [{"kind": "chat", "name": "A", "text": "before"},
        {"kind": "nested", "bytes": 15728640}, {"kind": "chat", "name": "B", "text": "after"}],
        "liveEnd": "close"}'
    printf ',\n'
    space 1Flood 12 3 '{"liveFloodSeconds": 10, "floodText": "flood", "liveEnd": "close"}'
    printf ',\n'
    space 1Endless 6 3 '{"historyEndless": "newCursor", "liveEnd": "close"}'
    printf '\n]}\n'
} >"$work/scenario.json"
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"
export TARNWICK_POLL_INTERVAL=1

# A sanitizer build maps terabytes of shadow memory: it cannot run under the address-space limit.
memory_limit=$((1024 * 1024))
# (ldd's whole output is read first: "grep -q" would leave it writing into a closed pipe, and
# under pipefail its failure would hide the match.)
libraries=$(ldd "$binary" 2>/dev/null || true)
if [[ $libraries =~ libasan|libtsan ]]; then memory_limit=unlimited; fi

# record NAME SPACE CHUNKS: records SPACE with its chat into NAME/talk.m4a and checks that the
# recording holds CHUNKS seconds of audio and that the program ended well.
record() {
    local name=$1 space=$2 chunks=$3 dir=$work/$1 status=0
    mkdir "$dir"
    (cd "$dir" && ulimit -v "$memory_limit" && exec "$binary" -s "https://x.com/i/spaces/$space" \
        -o talk.m4a --with-chat --replay-wait 0 </dev/null >"$dir/stdout" 2>&1) || status=$?
    out=$(cat "$dir/stdout")
    check "$name: exit status 0" "status $status: $(tail -n 5 "$dir/stdout")" test "$status" -eq 0
    check "$name: every chunk written" "$out" grep -qF "[+] Total segments written: $chunks" \
        <<<"$out"
    local duration
    duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 \
        "$dir/talk.m4a" 2>/dev/null || echo 0)
    # A chunk plays a little over its second (whole AAC frames): one chunk less falls short of
    # the lower bound.
    check "$name: the recording holds $chunks chunks of audio" "duration ${duration}" \
        awk -v d="$duration" -v n="$chunks" 'BEGIN { exit !(d > n - 0.3 && d < n * 1.1) }'
}

record silent 1Silent 10
check "silent: the failed access is said once" "$out" \
    test "$(grep -c 'Failed to get live chat tokens' <<<"$out")" -eq 1

record nested 1Nested 8
check "nested: the huge message is dropped and said" "$out" \
    grep -qF "[!] Live chat dropped 1 message larger than 64 KB" <<<"$out"
check "nested: the chat goes on after it" "" grep -q '] B: after$' "$work/nested/talk_live_chat.txt"

record flood 1Flood 12
size=$(stat -c %s "$work/flood/talk_live_chat.txt")
check "flood: the live chat file stays within its cap" "size $size" \
    test "$size" -le $((64 * 1024 * 1024))
longest=$(LC_ALL=C awk '{ if (length($0) > m) m = length($0) } END { print m + 0 }' \
    "$work/flood/talk_live_chat.txt")
check "flood: no line over 4 KB" "longest $longest" test "$longest" -le 4096

record endless 1Endless 6
check "endless: the history is cut short and said" "$out" \
    grep -qF "[!] Chat history cut short: " <<<"$out"

if ((failed > 0)); then
    echo "--- fake service stderr:"
    tail -n 20 "$work/fake.stderr" || true
fi
finish_checks "chat cannot cost audio"
