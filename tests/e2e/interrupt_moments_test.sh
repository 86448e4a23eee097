#!/usr/bin/env bash
# Ctrl+C (or a termination request) at many moments of a live recording and of a replay
# download, each moment picked from the program's own output or from the fake service's request
# log. Whatever the moment, the run must end (no hang) with a finished file and its sidecar, a
# playable partial file, or the captured audio kept with a line naming it, and never with a
# temporary file left behind without a word.
# Usage: interrupt_moments_test.sh <tarnwick binary> <fake service binary>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

use_program_and_fake_service "$1" "$2"
trap 'stop_fake_service; rm -rf "$work"' EXIT

# One Space per run, so each run's requests are told apart in the log and its clock is its own.
live_moments=(
    "out:Space ID:INT"
    "out:Live mode - recording until Space ends:INT"
    "log:guest/activate.json#2:INT"
    "log:AudioSpaceById#2:INT"
    "log:live_video_stream/status#1:INT"
    "log:dynamic_playlist.m3u8#1:INT"
    "log:/chunk_#1:INT"
    "out:Segments written: 1:INT"
    "out:Segments written: 2:TERM"
    "out:Segments written: 4:INT"
    "log:/chunk_#6:INT"
    "log:dynamic_playlist.m3u8#12:INT"
    "out:Segments written: 8:TERM"
    "out:Space ended:INT"
    "out:Converting live recording:INT"
    "out:Live recording saved:TERM"
    "out:Waiting for replay to become available:INT"
    "out:Waiting for replay... (1/:INT"
    "out:Replay available:INT"
    "out:Downloaded: 3/:TERM"
)
replay_moments=(
    "out:Downloading replay...:INT"
    "out:Total segments to download:INT"
    "log:/chunk_#4:INT"
    "out:Downloaded: 12/:TERM"
    "out:Input #0:INT"
)

{
    printf '{"options": {"chunkSeconds": 1, "chunkPool": 4, "requestDelay": 0.01,
      "requestLogPath": "%s"}, "spaces": [\n' "$work/requests.jsonl"
    for i in "${!live_moments[@]}"; do
        printf '{"id": "1Live%02d", "mediaKey": "28_1Live%02d", "liveSegments": 12,
          "segmentInterval": 0.25, "liveWindow": 3, "replayDelay": 0.5},\n' "$i" "$i"
    done
    for i in "${!replay_moments[@]}"; do
        printf '{"id": "1Replay%02d", "mediaKey": "28_1Replay%02d", "segments": 40},\n' "$i" "$i"
    done
    echo '{"id": "1Unused", "mediaKey": "28_unused"}]}'
} >"$work/scenario.json"
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"
export TARNWICK_POLL_INTERVAL=0.05

# Lines of the request log that name `space` (lookups carry it in the body, media and stream
# status (its media key holds the Space ID) in the path),
# plus the guest token requests made since the run began.
requests_of_run() {
    local space=$1 from=$2
    tail -n "+$from" "$work/requests.jsonl" 2>/dev/null |
        grep -e "$space" -e 'guest/activate.json' || true
}

# Waits until the moment has come: "out:TEXT" in the program's output, "log:TEXT#N" for the N-th
# request of this run whose line holds TEXT. Gives up when the program has ended.
wait_for_moment() {
    local kind=$1 what=$2 space=$3 dir=$4 pid=$5 from=$6 count=1
    if [[ $kind == log ]]; then
        count=${what##*#}
        what=${what%#*}
    fi
    while kill -0 "$pid" 2>/dev/null; do
        if [[ $kind == out ]]; then
            grep -qF -- "$what" "$dir/stdout" && return 0
        elif (($(requests_of_run "$space" "$from" | grep -cF -- "$what") >= count)); then
            return 0
        fi
        sleep 0.01
    done
    return 1
}

# The checks every run must pass, whatever the moment.
check_outcome() {
    local name=$1 dir=$2 status=$3 out
    out=$(cat "$dir/stdout")
    if [[ -s $dir/Talk.m4a && -s $dir/Talk.m4a.json ]]; then
        outcome=finished
    elif compgen -G "$dir/Talk_partial*.m4a" >/dev/null; then
        outcome=partial
        local partial
        partial=$(compgen -G "$dir/Talk_partial*.m4a" | head -n 1)
        local codec
        codec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name \
            -of default=nw=1:nk=1 "$partial" 2>&1 || true)
        check "$name: the partial file plays" "$codec" test "$codec" = aac
    elif compgen -G "$dir/tarn-*.ts" >/dev/null; then
        outcome=kept
    else
        outcome=nothing
    fi
    for kept in "$dir"/tarn-*.ts; do
        [[ -e $kept ]] || continue
        check "$name: kept audio is named" "$(basename "$kept") not in: $out" \
            grep -qF "$(basename "$kept")" <<<"$out"
    done
    local leftovers
    leftovers=$(cd "$dir" && ls -d cover_*.jpg *.tarn-finishing* 2>/dev/null || true)
    check "$name: no temporary file left" "left: $leftovers" test -z "$leftovers"
    if [[ -e $dir/Talk.m4a && ! -e $dir/Talk.m4a.json ]]; then
        check "$name: a finished recording has its sidecar" "$out" false
    fi
    if [[ $outcome == nothing ]]; then
        check "$name: nothing was captured when nothing is left" "$out" \
            bash -c '! grep -q "Segments written\|Downloaded: " <<<"$1"' _ "$out"
    fi
    check "$name: ends without a hang" "status $status" test "$status" -ne 124
}

run_moment() {
    local label=$1 space=$2 moment=$3
    local kind=${moment%%:*} rest=${moment#*:}
    local signal=${rest##*:} what=${rest%:*}
    local dir=$work/$label
    mkdir "$dir"
    local from
    from=$(($(wc -l <"$work/requests.jsonl" 2>/dev/null || echo 0) + 1))
    (cd "$dir" && exec "$binary" -s "https://x.com/i/spaces/$space" \
        -o Talk.m4a --replay-wait 100 </dev/null >"$dir/stdout" 2>&1) &
    local pid=$!
    local sent=no
    if wait_for_moment "$kind" "$what" "$space" "$dir" "$pid" "$from"; then
        kill "-$signal" "$pid" 2>/dev/null && sent=yes
    fi
    # A run that has not ended a minute and a half after its signal hangs: status 124.
    local waited=0
    while kill -0 "$pid" 2>/dev/null && ((waited++ < 9000)); do sleep 0.01; done
    kill -KILL "$pid" 2>/dev/null && hung=yes || hung=no
    local status=0
    wait "$pid" || status=$?
    [[ $hung == yes ]] && status=124
    check_outcome "$label ($what, SIG$signal)" "$dir" "$status"
    printf '%-8s %-45s SIG%-4s sent=%-3s status=%-3s %s\n' "$label" "$what" "$signal" "$sent" \
        "$status" "$outcome"
}

for i in "${!live_moments[@]}"; do
    run_moment "$(printf 'live%02d' "$i")" "$(printf '1Live%02d' "$i")" "${live_moments[$i]}"
done
for i in "${!replay_moments[@]}"; do
    run_moment "$(printf 'replay%02d' "$i")" "$(printf '1Replay%02d' "$i")" "${replay_moments[$i]}"
done

if ((failed > 0)); then
    echo "--- fake service stderr:"
    tail -n 20 "$work/fake.stderr" || true
fi
finish_checks "interrupt moments"
