#!/usr/bin/env bash
# Records four simulated Spaces served by the bundled fake service on loopback into demo/ at the
# top of the repository, and shows what came out: an ended Space's replay; one in the service's
# forms of 2026 (encrypted chunks, users in "core", an error beside the data); a short live Space
# recorded as it happens, with its chat, and replaced by its replay once that is published; and
# a live Space joined late but recorded from its first chunk. Then a watch of three hosts records
# the two Spaces that two of them start. Last, the service moves its Space lookup query: a
# recording learns the new one from the service's web client, a second one uses what the first
# kept, and a third learns a feature switch that the service then requires.
# Usage: tools/demo.sh [BUILD_DIR]   (default: build; `make demo` builds first)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-$repo/build}")
tarnwick=$build/tarnwick
fake=$build/tarnwick-fake-service
scenario=$repo/tools/demo_scenario.json

for program in "$tarnwick" "$fake"; do
    if [[ ! -x $program ]]; then
        echo "missing $program: run 'make build' first (or 'make demo', which builds)" >&2
        exit 1
    fi
done

source "$repo/tools/fake_service.bash"
trap stop_fake_service EXIT
trap 'exit 130' INT TERM
# What the demo's runs learn of the fake's queries stays in demo/, away from the user's own
# cache, and goes at each start: a fake service moves its queries only when it is told to.
export FAKE_CACHE_HOME=$repo/demo/.cache
rm -rf "$FAKE_CACHE_HOME"

echo "Starting the fake X service with $scenario ..."
start_fake_service "$fake" "$scenario"
echo "Fake service ready on https://$FAKE_HOST (throwaway CA: $FAKE_CA)"

demo_dir=$repo/demo
mkdir -p "$demo_dir"
log=$(mktemp)
trap 'stop_fake_service; rm -f "$log"' EXIT

# record ARGS...: runs tarnwick in demo/ and prints where the recording went and what it holds
# (and, for a recording with --with-chat, where its two chat files are).
record() {
    echo
    echo "\$ cd demo && tarnwick $*"
    (cd "$demo_dir" && "$tarnwick" "$@" </dev/null) | tee "$log"
    local output
    output=$(sed -n 's/^\[+\] Done! Output: //p' "$log" | tail -n 1)
    if [[ -z $output || ! -f $output ]]; then
        echo "The demo recording failed: no finished file." >&2
        exit 1
    fi
    # One line: duration, the codec of each stream (the cover is a picture stream), the tags.
    local summary
    summary=$(ffprobe -v error -show_entries format=duration:format_tags=title,artist,composer \
        -show_entries stream=codec_name -of default=noprint_wrappers=1 "$output" |
        awk -F= '
            $1 == "codec_name"     { codecs = codecs (codecs == "" ? "" : "+") $2 }
            $1 == "duration"       { duration = sprintf("%.1f s", $2) }
            $1 ~ /^TAG:/           { sub(/^TAG:/, "", $1); tags = tags sprintf(" %s=\"%s\"", $1, $2) }
            END { printf "%s, %s,%s\n", duration, codecs, tags }')
    echo
    echo "Recording: $output"
    echo "Metadata:  $output.json"
    echo "ffprobe:   $summary"
    if [[ " $* " == *" --with-chat "* ]]; then
        local base=${output%.*}
        for chat in "${base}_live_chat.txt" "${base}.txt"; do
            if [[ ! -f $chat ]]; then
                echo "The demo chat file is missing: $chat" >&2
                exit 1
            fi
        done
        echo "Live chat: ${base}_live_chat.txt ($(wc -l <"${base}_live_chat.txt") lines)"
        echo "Chat:      ${base}.txt ($(wc -l <"${base}.txt") lines)"
    fi
}

record -s https://x.com/i/spaces/1DemoSpaceAbc

# A Space as the service serves it in 2026: its host in "core" and "avatar" (no longer in
# "legacy"), an error "Dependency: Unspecified" beside the lookup's complete data (shown with
# --verbose only), its playlist address wrapped in an authorized_status address, and every chunk
# encrypted with AES-128.
echo
echo "A Space of 2026: host in core/avatar, an error beside the data, a wrapped address, AES-128 chunks"
record -s https://x.com/i/spaces/1Demo2026Talk --verbose
grep -q '^\[\*\] The service.s AudioSpaceById answer also says: Dependency: Unspecified' "$log" || {
    echo "The demo's 2026 Space did not show its error beside the data." >&2
    exit 1
}

# The live Space runs for about 20 seconds; polling every second instead of every five keeps
# the demo short.
export TARNWICK_POLL_INTERVAL=1
record -s https://x.com/i/spaces/1DemoLiveTalk --replay-wait 60 --with-chat

# Joined when 11 of its 16 chunks (3 s each) were out, and it has no replay: --from-start fetches
# the first 33 seconds while the live part goes on.
export TARNWICK_POLL_INTERVAL=0.5
record -s https://x.com/i/spaces/1DemoLateJoin --from-start --replay-wait 0
echo "The Space:  16 chunks of 3 s = 48 s from its first chunk; joined after 33 s"

# Watching three hosts, two of which start Spaces at different times (3 s and 10 s after the
# fake service starts, 10 chunks of 1 s each): each Space is recorded once, from its first chunk,
# by a recording of its own. The watch's waits run 15 times faster than a user's would (a poll
# every 2 s instead of 30 s); it is interrupted once both recordings have finished.
stop_fake_service
watch_scenario=$repo/tools/demo_watch_scenario.json
echo
echo "Starting the fake X service again with $watch_scenario ..."
start_fake_service "$fake" "$watch_scenario"
watch_dir=$demo_dir/watch
mkdir -p "$watch_dir"
# The fake service's Spaces have the same ids on every run: a state file from an earlier demo
# would have the watch record neither again.
rm -f "$watch_dir/.tarnwick-watch.json"
printf 'localhost\tFALSE\t/\tTRUE\t0\tauth_token\tgood-auth-token\nlocalhost\tFALSE\t/\tTRUE\t0\tct0\tdemo-csrf\n' \
    >"$demo_dir/demo_cookies.txt"
echo
echo "\$ cd demo && tarnwick watch -u morninghost,eveninghost,@quiethost -c demo_cookies.txt -o watch --replay-wait 0"
: >"$log"
(cd "$demo_dir" && TARNWICK_WATCH_SPEEDUP=15 TARNWICK_POLL_INTERVAL=0.5 exec "$tarnwick" watch \
    -u morninghost,eveninghost,@quiethost -c demo_cookies.txt -o watch --replay-wait 0 \
    </dev/null >"$log" 2>&1) &
watch_pid=$!
tail -n +1 -f "$log" --pid "$watch_pid" &
tail_pid=$!
for _ in $(seq 600); do
    (($(grep -c ' finished (' "$log" || true) >= 2)) && break
    sleep 0.1
done
kill -INT "$watch_pid"
wait "$watch_pid" || true
wait "$tail_pid" 2>/dev/null || true
recordings=$(sed -n 's/^\[watch\] @[A-Za-z0-9_]*: \(.*\) finished (.*/\1/p' "$log")
if (($(wc -l <<<"$recordings") != 2)); then
    echo "The demo watch did not finish two recordings." >&2
    exit 1
fi
echo
while IFS= read -r output; do
    duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$output")
    printf 'Recording: %s (%.1f s of audio; its log: %s.log)\n' "$output" "$duration" "$output"
done <<<"$recordings"
echo "State:     $watch_dir/.tarnwick-watch.json"

# The service moves its Space lookup query, as the real one does every few weeks: the built-in
# query id is answered 404. The first recording learns the current id from the service's web page
# and the main script it loads (one minified line of 3 MB) and keeps it in the cache; the second
# uses the cache and fetches no page. Then the service also requires a feature switch (400, code
# 336): the third recording learns it the same way.
stop_fake_service
requests=$demo_dir/.fake-requests.jsonl
rm -f "$requests"
for scenario in demo_moved_scenario demo_switch_scenario; do
    echo
    echo "Starting the fake X service again with $repo/tools/$scenario.json ..."
    FAKE_REQUEST_LOG=$requests start_fake_service "$fake" "$repo/tools/$scenario.json"
    record -s https://x.com/i/spaces/1DemoMovedSpc
    if [[ $scenario == demo_moved_scenario ]]; then
        record -s https://x.com/i/spaces/1DemoMovedSpc
    fi
    stop_fake_service
done
pages=$(grep -c '"target":"/",' "$requests" || true)
echo
echo "Web page fetches: $pages in three recordings (the second used the cache: $FAKE_CACHE_HOME/tarnwick/graphql.json)"
