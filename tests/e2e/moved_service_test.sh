#!/usr/bin/env bash
# The service moves its Space lookup query while a user records: the program learns the new one
# from the service's web client, keeps it in the user's cache folder, uses it on the next run
# without asking the web client again, says where its ids come from with --verbose, gets over a
# damaged cache, and takes an id the user sets.
# Usage: moved_service_test.sh <tarnwick binary> <fake service binary>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

use_program_and_fake_service "$1" "$2"
trap 'stop_fake_service; rm -rf "$work"' EXIT

cat >"$work/scenario.json" <<JSON
{
  "options": {"chunkSeconds": 1, "chunkPool": 2, "movedOperations": ["AudioSpaceById"]},
  "spaces": [{"id": "1eMovedSpace", "mediaKey": "28_1800000000000000009", "title": "Moved",
              "segments": 2}]
}
JSON
export FAKE_CACHE_HOME=$work/cache FAKE_REQUEST_LOG=$work/requests.jsonl
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"
cache=$work/cache/tarnwick/graphql.json
moved_id=gPHJk2_3c9RXmMNfXUnBqw
line="[*] The service's AudioSpaceById query moved; using the one its web client uses now (gPHJk2…)"

# run NAME ARGS...: records the Space in a new folder NAME; sets $out and $status.
run() {
    local dir=$work/$1
    shift
    mkdir "$dir"
    status=0
    out=$(cd "$dir" && "$binary" -s https://x.com/i/spaces/1eMovedSpace "$@" </dev/null 2>&1) ||
        status=$?
}
pages() { grep -c '"target":"/",' "$work/requests.jsonl" || true; }
count() { grep -cF -- "$1" <<<"$out" || true; }

# --- The first run heals and keeps what it learned.
run first
check "first: exit status 0" "status $status; output: $out" test "$status" -eq 0
expect "first: the move is said once" "$(count "$line")" 1
check "first: the recording is done" "$out" grep -q '^\[+\] Done! Output: ' <<<"$out"
check "first: the cache is in XDG_CACHE_HOME" "$(ls -R "$work/cache" 2>&1)" test -f "$cache"
check "first: it holds the new id and its source" "$(cat "$cache" 2>&1)" \
    grep -q "\"id\":\"$moved_id\".*\"source\":\"main.7c2e9f1a.js\"" "$cache"
expect "first: one page fetch" "$(pages)" 1

# --- The next run uses the cache, and says so with --verbose.
run second --verbose
check "second: exit status 0" "status $status" test "$status" -eq 0
expect "second: nothing moved this time" "$(count "query moved")" 0
expect "second: no page fetch" "$(pages)" 1
check "second: --verbose names the id and where it came from" "$out" \
    grep -qE "^\[\*\] GraphQL AudioSpaceById: $moved_id, learned from main\.7c2e9f1a\.js at " <<<"$out"
check "second: --verbose names the cache" "$out" \
    grep -qF "[*] GraphQL queries learned are kept in $cache (delete it" <<<"$out"

# --- A damaged cache is said once, and the run heals as the first did.
printf '{"version":1,"queries":{"AudioSpaceById":{"id":"<script>"}}}' >"$cache"
run damaged
check "damaged: exit status 0" "status $status; output: $out" test "$status" -eq 0
expect "damaged: said once" "$(count "[!] Ignoring the saved GraphQL queries ($cache is damaged")" 1
expect "damaged: healed again" "$(count "$line")" 1
check "damaged: written anew with the id" "$(cat "$cache" 2>&1)" grep -q "$moved_id" "$cache"

# --- An id the user sets is used as it is; one that is no id is named and left out.
rm -f "$cache"
before=$(pages)
TARNWICK_QUERY_ID_AudioSpaceById=$moved_id run override
check "override: exit status 0" "status $status; output: $out" test "$status" -eq 0
expect "override: no page fetch" "$(pages)" "$before"
TARNWICK_QUERY_ID_AudioSpaceById='not an id!' run bad-override
expect "bad override: named" \
    "$(count '[!] TARNWICK_QUERY_ID_AudioSpaceById is not a query id')" 1
check "bad override: the run still heals" "status $status" test "$status" -eq 0

finish_checks "moved service"
