#!/usr/bin/env bash
# `list` under Wine with a token file sealed by the Windows data protection: written by the
# program's own token store (the seal_token helper, as a sign-in would) and read back by
# tarnwick.exe. The browser sign-in itself cannot run under Wine.
# Usage: list_test.sh EXE FAKE STAND_IN_DIR HELPERS_DIR (see windows.bash)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/checks.bash"
source "$(dirname "${BASH_SOURCE[0]}")/windows.bash"

use_windows_program "$@"
trap 'stop_fake_service; rm -rf "$work"' EXIT

cat >"$work/scenario.json" <<'JSON'
{
  "options": {"chunkPool": 1, "presetAccessToken": "sealed-windows-token"},
  "spaces": [
    {"id": "1LiveTalk", "state": "Running", "mediaKey": "28_1", "title": "Live talk about AI",
     "participantCount": 12},
    {"id": "1OldTalk", "state": "Ended", "mediaKey": "28_2", "title": "Old talk",
     "participantCount": 3}
  ]
}
JSON
start_fake_service "$fake" "$work/scenario.json" "$work/fake.stderr"
use_fake_ca_from_windows
radio=$'\xF0\x9F\x93\xBB'

mkdir -p "$work/sealed"
(cd "$work/sealed" && wine "$helpers/seal_token.exe" oauth_token.json sealed-windows-token)
token_file=$work/sealed/oauth_token.json
check "the token file is written" "$token_file" test -s "$token_file"
check "the token is not in the clear" "$(head -c 100 "$token_file" | od -c | head -3)" \
    bash -c "! grep -q sealed-windows-token '$token_file'"

run_in "$work/sealed" list -l
expect "list searches with the sealed token" "$out" \
    "[*] Searching for Spaces (state: live, query: )
Search API Status: 200

[+] Found 1 Space(s):

$radio Live talk about AI
   State: live | Participants: 12
   URL: https://$FAKE_HOST/i/spaces/1LiveTalk"
check "list exits 0" "status $status" test "$status" -eq 0

# A damaged token file is named with its cause and the sign-in hint, rather than searched with.
printf 'not a sealed token' >"$token_file"
run_in "$work/sealed" list
check "a damaged token file: exit status 1" "status $status" test "$status" -eq 1
check "a damaged token file says why" "output: $out" \
    grep -qF "[-] Cannot use the stored OAuth token: oauth_token.json: cannot open the seal: the file is damaged, or was sealed by another user or machine" <<<"$out"
check "a damaged token file gives the sign-in hint" "output: $out" \
    grep -qF "Use --oauth --client-id to authenticate again." <<<"$out"

if ((failed > 0)); then
    echo "--- fake service stderr:"
    cat "$work/fake.stderr" || true
fi
finish_checks "windows list"
