#!/usr/bin/env bash
# The zip as a user gets it: the program, the README and the licences; a tarnwick.exe that
# needs no DLL but Windows' own and runs under Wine from the unpacked folder.
# Usage: package_test.sh ZIP STAND_IN_DIR (the program checks for ffmpeg.exe before anything)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/checks.bash"
source "$(dirname "${BASH_SOURCE[0]}")/e2e/windows.bash"

zip=$1
WINEPATH=$(windows_path "$(realpath "$2")")
export WINEPATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$(basename "$zip" .zip)

check "the zip unpacks" "$zip" unzip -q "$zip" -d "$work"
folder=$work/$name
for file in tarnwick.exe README.md licenses/openssl.txt licenses/curl.txt licenses/boost.txt \
    licenses/nlohmann-json.txt licenses/fmt.txt licenses/mingw-w64-runtime.txt \
    licenses/gcc-runtime-libraries.txt; do
    check "the zip holds $file" "$(cd "$work" && find . -type f)" test -s "$folder/$file"
done

check "an x86-64 Windows program" "$(file "$folder/tarnwick.exe" 2>&1)" \
    grep -q 'PE32+ executable (console) x86-64' <<<"$(file "$folder/tarnwick.exe")"
# Every DLL it imports is one Windows itself has (Wine carries them all in system32).
system32=$WINEPREFIX/drive_c/windows/system32
dlls=$(x86_64-w64-mingw32-objdump -p "$folder/tarnwick.exe" | sed -n 's/^\s*DLL Name: //p')
check "it imports DLLs" "none found" test -n "$dlls"
for dll in $dlls; do
    check "$dll is Windows' own" "not in $system32" \
        test -e "$system32/$(tr '[:upper:]' '[:lower:]' <<<"$dll")"
done

version=$(cd "$folder" && wine ./tarnwick.exe -v </dev/null 2>&1 | tr -d '\r' || true)
number=$(grep -oE '[0-9]+\.[0-9]+\.[0-9]+' <<<"$version" | head -1 || true)
check "the unpacked program runs and names its version" "got: $version" test -n "$number"
expect "the zip is named after that version" "$name" "tarnwick-$number-windows-x64"

finish_checks "windows package"
