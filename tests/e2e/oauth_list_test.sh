#!/usr/bin/env bash
# Signing in through the browser and searching Spaces, as a user does: the built program against
# the fake service program, with BROWSER set to small scripts that play the browser. This is
# the one test that uses the fixed callback port 9090; its steps run in sequence.
# Usage: oauth_list_test.sh <tarnwick binary> <fake service binary>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

use_program_and_fake_service "$1" "$2"
waiting_pid=
cleanup() {
    if [[ -n $waiting_pid ]]; then kill "$waiting_pid" 2>/dev/null || true; fi
    stop_fake_service
    rm -rf "$work"
}
trap cleanup EXIT

# The token key goes to the test's own data directory, never the user's.
export XDG_DATA_HOME=$work/data HOME=$work/home
export NO_PROXY='*' no_proxy='*'
mkdir -p "$HOME"

cat >"$work/scenario.json" <<'JSON'
{
  "options": {"chunkPool": 1, "presetAccessToken": "plain-file-token"},
  "spaces": [
    {"id": "1LiveTalk", "state": "Running", "mediaKey": "28_1", "title": "Live talk about AI",
     "participantCount": 12},
    {"id": "1OldTalk", "state": "Ended", "mediaKey": "28_2", "title": "Old talk",
     "participantCount": 3}
  ]
}
JSON
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"

# A browser that follows the authorize page's redirect to the callback and keeps the page.
cat >"$work/browser" <<'SH'
#!/bin/sh
exec curl -sS -L -o "$BROWSER_PAGE" "$1"
SH
# A browser that only tells the test which address it was given.
cat >"$work/recording-browser" <<'SH'
#!/bin/sh
printf '%s\n' "$1" >"$OPENED_FIFO"
SH
chmod +x "$work/browser" "$work/recording-browser"

# run_in DIR ARGS...: runs the program in DIR (made if needed); sets $out and $status.
run_in() {
    local dir=$1
    shift
    mkdir -p "$dir"
    status=0
    out=$(cd "$dir" && timeout 60 "$binary" "$@" </dev/null 2>&1) || status=$?
}

radio=$'\xF0\x9F\x93\xBB'
stop=$'\xE2\x8F\xB9\xEF\xB8\x8F'

# --- A whole sign-in, then a search with the stored token.
BROWSER=$work/browser BROWSER_PAGE=$work/page.txt \
    run_in "$work/signin" list --oauth --client-id e2e-client -q talk
check "the sign-in ends by itself" "status $status" test "$status" -ne 124
auth_url=$(sed -n 's/^\[\*\] Auth URL: //p' <<<"$out")
check "the authorize address is exact" "$auth_url" grep -qxE \
    "https://$FAKE_HOST/i/oauth2/authorize\?access_type=offline&client_id=e2e-client&code_challenge=[A-Za-z0-9_-]{43}&code_challenge_method=S256&redirect_uri=http%3A%2F%2Flocalhost%3A9090%2Fcallback&response_type=code&scope=tweet\.read\+space\.read\+users\.read&state=[A-Za-z0-9_-]{20,}" \
    <<<"$auth_url"
expect "the browser was told it worked" "$(cat "$work/page.txt" 2>/dev/null)" \
    "Authorization successful! You can close this window."
check "the search found both Spaces" "output was: $out" grep -qF "[+] Found 2 Space(s):" <<<"$out"
token_file=$work/signin/oauth_token.json
expect "the token file is owner-only" "$(stat -c %a "$token_file" 2>/dev/null)" 600
check "the token file does not hold the token in the clear" "$(head -c 200 "$token_file" | od -c | head -3)" \
    bash -c '! grep -q "fake-access-" "$0"' "$token_file"
check "the token key is owner-only" "$(ls -l "$XDG_DATA_HOME/tarnwick" 2>&1)" \
    test "$(stat -c %a "$XDG_DATA_HOME/tarnwick/token.key")" = 600

run_in "$work/signin" list -l
expect "a later list uses the stored token" "$out" \
    "[*] Searching for Spaces (state: live, query: )
Search API Status: 200

[+] Found 1 Space(s):

$radio Live talk about AI
   State: live | Participants: 12
   URL: https://$FAKE_HOST/i/spaces/1LiveTalk"

# --- Token files written by hand.
mkdir -p "$work/plain"
printf '{\n  "access_token": "plain-file-token",\n  "token_type": "bearer"\n}' \
    >"$work/plain/oauth_token.json"
run_in "$work/plain" list -q old
check "a plain JSON token file is read" "output was: $out" \
    grep -qF "$stop Old talk" <<<"$out"
echo "not a token" >"$work/plain/oauth_token.json"
run_in "$work/plain" list
expect "a damaged token file says why it cannot be used" "$out" \
    "[*] Searching for Spaces (state: all, query: )
[-] Cannot use the stored OAuth token: oauth_token.json: the data is not sealed
    Use --oauth --client-id to authenticate again."
rm "$work/plain/oauth_token.json"
mkfifo "$work/plain/oauth_token.json"
run_in "$work/plain" list
expect "a FIFO in the token file's place is refused at once" "$out" \
    "[*] Searching for Spaces (state: all, query: )
[-] Cannot use the stored OAuth token: oauth_token.json: is not a regular file
    Use --oauth --client-id to authenticate again."
rm "$work/plain/oauth_token.json"
run_in "$work/plain" list
expect "no token file gives the hint" "$out" \
    "[*] Searching for Spaces (state: all, query: )
[-] No OAuth token found. Use --oauth --client-id to authenticate.
    Or use cookies (-c) to download specific Spaces."

# --- A browser that cannot be opened.
BROWSER=false run_in "$work/nobrowser" list --oauth --client-id e2e-client
check "a failing browser is reported" "output was: $out" \
    grep -q '^\[-\] OAuth failed: failed to open browser: ' <<<"$out"

# --- A sign-in that waits on port 9090: stray requests do not end it, a second sign-in finds
# the port taken, and the real redirect still completes it.
mkfifo "$work/opened"
mkdir -p "$work/waiting"
# It runs with few file descriptors, so that a flood of connections below runs it out of them.
(cd "$work/waiting" && ulimit -n 128 &&
    BROWSER=$work/recording-browser OPENED_FIFO=$work/opened \
        exec timeout 120 "$binary" list --oauth --client-id e2e-client </dev/null \
        >"$work/waiting.out" 2>&1) &
waiting_pid=$!
opened=
IFS= read -r -t 60 opened <"$work/opened" || true
check "the waiting sign-in opened the browser" "output: $(cat "$work/waiting.out")" \
    test -n "$opened"
state=$(sed -n 's/.*[?&]state=\([^&]*\).*/\1/p' <<<"$opened")

callback=http://localhost:9090/callback
expect "another path is not found" "$(curl -s -o /dev/null -w '%{http_code}' \
    http://localhost:9090/favicon.ico)" 404
expect "a callback without a code fails" "$(curl -s "$callback?state=$state")" \
    "Authorization failed. Please try again."
expect "a callback with another state fails" "$(curl -s "$callback?code=forged&state=x$state")" \
    "Authorization failed. Please try again."

run_in "$work/taken" list --oauth --client-id e2e-client
expect "a taken port is reported at once" "$out" \
    "[*] Searching for Spaces (state: all, query: )
[-] OAuth failed: failed to get authorization code: listen tcp 127.0.0.1:9090: Address already in use"

# 300 idle connections held open by another program, more than the sign-in has descriptors for.
mkfifo "$work/flood-ready" "$work/flood-end"
(ulimit -n 1024
    for _ in $(seq 300); do exec {fd}<>/dev/tcp/127.0.0.1/9090; done
    echo ready >"$work/flood-ready"
    read -r _ <"$work/flood-end") &
flood_pid=$!
read -r -t 60 _ <"$work/flood-ready" || true
expect "the callback gets through while idle connections are held" \
    "$(curl -sS --max-time 30 "$callback?state=$state")" "Authorization failed. Please try again."
echo end >"$work/flood-end"
wait "$flood_pid" || true

expect "the real redirect completes the waiting sign-in" "$(curl -sS -L "$opened")" \
    "Authorization successful! You can close this window."
waiting_status=0
wait "$waiting_pid" || waiting_status=$?
waiting_pid=
check "the waiting sign-in ended by itself" "status $waiting_status" test "$waiting_status" -ne 124
check "the waiting sign-in searched" "output: $(cat "$work/waiting.out")" \
    grep -qF "[+] Found 2 Space(s):" "$work/waiting.out"

if ((failed > 0)); then
    echo "--- fake service stderr:"
    cat "$work/fake.stderr" || true
fi
finish_checks "oauth_list"
