#!/usr/bin/env bash
# The zip as a user gets it: README.txt first, the program, the README and the licences; a
# tarnwick.exe that needs no DLL but Windows' own, runs under Wine from the unpacked folder, has
# no debug sections (they are in DEBUG_FILE, beside the build), and carries its version and its
# application manifest as resources.
# Usage: package_test.sh ZIP STAND_IN_DIR DEBUG_FILE (the program checks for ffmpeg.exe before
# anything)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/checks.bash"
source "$(dirname "${BASH_SOURCE[0]}")/e2e/windows.bash"

zip=$1
debug_file=$3
WINEPATH=$(windows_path "$(realpath "$2")")
export WINEPATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$(basename "$zip" .zip)

check "the zip unpacks" "$zip" unzip -q "$zip" -d "$work"
folder=$work/$name
for file in README.txt tarnwick.exe README.md licenses/openssl.txt licenses/curl.txt licenses/boost.txt \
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
copyright=$(sed -n 2p <<<"$version")

entries=$(unzip -Z1 "$zip")
expect "README.txt comes first" "$(head -1 <<<"$entries")" "$name/README.txt"
readme=$folder/README.txt
check "README.txt has Windows line ends" "$(file "$readme")" \
    grep -q 'CRLF line terminators' <<<"$(file "$readme")"
# Notepad of every Windows 10 reads it as UTF-8 (it quotes the program's Russian) only by its BOM.
expect "README.txt begins with a UTF-8 byte order mark" \
    "$(head -c 3 "$readme" | od -An -tx1 | tr -d " \n")" efbbbf
check "README.txt names the version" "$(head -5 "$readme")" grep -qF "Version $number." "$readme"
# Every option README.txt shows is one the program has.
help=$(cd "$folder" && { wine ./tarnwick.exe --help; wine ./tarnwick.exe list --help;
    wine ./tarnwick.exe watch --help; } </dev/null 2>&1 | tr -d '\r')
for option in $(grep -oE -- '(^|[ ])--[a-z][a-z-]*' "$readme" | sort -u); do
    check "README.txt's $option is an option of the program" "$help" \
        grep -qE -- "(^|[ ])$option( |$)" <<<"$help"
done

exe=$folder/tarnwick.exe
sections() { x86_64-w64-mingw32-objdump -h "$1" | awk '$2 ~ /^\./ {print $2}'; }
check "the zip's program has no debug sections" "$(sections "$exe" | tr '\n' ' ')" \
    test -z "$(sections "$exe" | grep '^\.debug')"
check "they are kept beside the build" "$debug_file" \
    grep -q '^\.debug_info$' <<<"$(sections "$debug_file")"

# The version resource (type 16) as Properties > Details shows it: its strings in UTF-16.
resource_strings=$(wrestool -x --raw --type=16 "$exe" | strings -el)
value_of() { grep -A1 -xF "$1" <<<"$resource_strings" | sed -n 2p; }
expect "version resource: product name" "$(value_of ProductName)" "Tarnwick"
expect "version resource: product version" "$(value_of ProductVersion)" "$number"
expect "version resource: file version" "$(value_of FileVersion)" "$number"
expect "version resource: copyright as the program says it" "$(value_of LegalCopyright)" \
    "$copyright"
check "version resource: a description" "$resource_strings" test -n "$(value_of FileDescription)"

# Without ffmpeg on the search path, tab completion still answers, with no dialogue (README.txt
# has users set it up before ffmpeg perhaps), while --help offers the download first.
without_ffmpeg() {
    (cd "$folder" && WINEPATH= wine ./tarnwick.exe "$@" </dev/null 2>&1 | tr -d '\r') || true
}
expect "completion without ffmpeg" "$(without_ffmpeg __complete li)" \
    $'list\tSearch for live Twitter Spaces\n:4'
help_without=$(without_ffmpeg --help)
check "help without ffmpeg offers the download" "$help_without" \
    grep -q '^\[-\] ffmpeg' <<<"$help_without"
# README.txt translates the question a user without ffmpeg meets first: it quotes it as asked.
# The prompt has no line end, so the answer to the empty input follows it on its line.
prompt_line=$(sed -n 2p <<<"$help_without")
for said in "$(sed -n 1p <<<"$help_without")" "${prompt_line%%: *}:" "${prompt_line#*: }"; do
    check "README.txt quotes the ffmpeg check's \"$said\"" "$(grep -F 'ffmpeg' "$readme")" \
        grep -qF -- "$said" "$readme"
done

# The application manifest (type 24).
manifest=$(wrestool -x --raw --type=24 "$exe")
for wanted in '<activeCodePage[^>]*>UTF-8</activeCodePage>' \
    '<longPathAware[^>]*>true</longPathAware>' \
    '<supportedOS Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"' \
    '<requestedExecutionLevel level="asInvoker"'; do
    check "manifest: $wanted" "$manifest" grep -qE -- "$wanted" <<<"$manifest"
done

finish_checks "windows package"
