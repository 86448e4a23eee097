# Sourced by the demo, the benchmark and the end-to-end tests: runs tarnwick-fake-service as a
# coprocess and points the program at it through the environment.
#
#   start_fake_service BINARY SCENARIO [STDERR_FILE]
#       Starts the fake, waits for its READY line, sets FAKE_HOST ("localhost:PORT"), FAKE_CA
#       (PEM file of its CA) and FAKE_PID, and exports TARNWICK_WEB_HOST, TARNWICK_API_HOST,
#       TARNWICK_CHAT_ACCESS_HOST, TARNWICK_STATIC_HOST ("127.0.0.1:PORT", where the fake serves
#       its web client's script) and CURL_CA_BUNDLE. It also exports XDG_CACHE_HOME: what the
#       program learns from a fake must never reach the user's own cache. That folder is
#       FAKE_CACHE_HOME when the caller sets it (kept), else a new temporary one that
#       stop_fake_service removes. With FAKE_REQUEST_LOG set, the fake appends every request to
#       that file as one JSON line. Returns non-zero if the fake does not get ready.
#   fake_service_connections
#       Prints how many TCP connections the fake has accepted so far.
#   stop_fake_service
#       Stops it (SIGTERM) and waits for it. Safe to call more than once, e.g. from a trap.
#
# The fake's standard input is the coprocess pipe, so it also stops by itself when the calling
# shell dies without running its traps.

FAKE_PID=
FAKE_HOST=
FAKE_CA=
FAKE_OWN_CACHE=

start_fake_service() {
    local binary=$1 scenario=$2 errors=${3:-/dev/stderr} line=
    local log=()
    [[ -n ${FAKE_REQUEST_LOG:-} ]] && log=(--log "$FAKE_REQUEST_LOG")
    if [[ -n ${FAKE_CACHE_HOME:-} ]]; then
        export XDG_CACHE_HOME=$FAKE_CACHE_HOME
    else
        FAKE_OWN_CACHE=$(mktemp -d)
        export XDG_CACHE_HOME=$FAKE_OWN_CACHE
    fi
    # Appended to: /dev/stderr may be a file that earlier output went to, which ">" would empty.
    coproc FAKE_SERVICE { exec "$binary" --scenario "$scenario" "${log[@]}" 2>>"$errors"; }
    FAKE_PID=$FAKE_SERVICE_PID
    local output=${FAKE_SERVICE[0]:-}
    # The fake renders its audio with ffmpeg before it listens; give a slow machine time.
    if [[ -z $output ]] || ! IFS= read -r -t 120 -u "$output" line ||
        [[ $line != "READY host="*" ca="* ]]; then
        echo "tarnwick-fake-service did not get ready (got: ${line:-nothing})" >&2
        stop_fake_service
        return 1
    fi
    FAKE_HOST=${line#READY host=}
    FAKE_HOST=${FAKE_HOST%% ca=*}
    FAKE_CA=${line#* ca=}
    export TARNWICK_WEB_HOST=$FAKE_HOST TARNWICK_API_HOST=$FAKE_HOST CURL_CA_BUNDLE=$FAKE_CA
    export TARNWICK_CHAT_ACCESS_HOST=$FAKE_HOST TARNWICK_STATIC_HOST=127.0.0.1:${FAKE_HOST##*:}
}

fake_service_connections() {
    local line=
    echo connections >&"${FAKE_SERVICE[1]}"
    IFS= read -r -t 10 -u "${FAKE_SERVICE[0]}" line && [[ $line == "CONNECTIONS "* ]] ||
        { echo "tarnwick-fake-service did not say how many connections it had" >&2; return 1; }
    echo "${line#CONNECTIONS }"
}

stop_fake_service() {
    if [[ -n $FAKE_PID ]]; then
        kill -TERM "$FAKE_PID" 2>/dev/null || true
        wait "$FAKE_PID" 2>/dev/null || true
        FAKE_PID=
    fi
    if [[ -n $FAKE_OWN_CACHE ]]; then
        rm -rf "$FAKE_OWN_CACHE"
        FAKE_OWN_CACHE=
    fi
}
