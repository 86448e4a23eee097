# Sourced by the Windows end-to-end tests, after ../../e2e/checks.bash: the built tarnwick.exe
# run under Wine against the Linux fake service on loopback.
#
#   use_windows_program EXE FAKE STAND_IN_DIR HELPERS_DIR
#                        sets binary, fake, work and the fake service's helpers as
#                        use_program_and_fake_service does, puts ffmpeg.exe (the stand-in that
#                        runs Linux ffmpeg) on the Windows search path, and sets helpers
#   windows_path PATH    prints the Windows name of a Unix path (Z: is the Unix root)
#   unix_path PATH       the other way round
#   run_in DIR ARGS...   runs tarnwick.exe in DIR (made if missing); sets $out and $status
#   work_files_in DIR    prints the names of the program's work files left in DIR, one a line:
#                        segment files, covers, finishing and lock files

use_windows_program() {
    binary=$(realpath "$1")
    fake=$(realpath "$2")
    source "$(dirname "${BASH_SOURCE[0]}")/../../../tools/fake_service.bash"
    work=$(mktemp -d)
    export WINEPATH
    WINEPATH=$(windows_path "$(realpath "$3")")
    helpers=$(realpath "$4")
}

windows_path() {
    local path=${1//\//\\}
    printf 'Z:%s\n' "$path"
}

unix_path() {
    local path=${1#[Zz]:}
    printf '%s\n' "${path//\\//}"
}

run_in() {
    local dir=$1
    shift
    mkdir -p "$dir"
    status=0
    # Text-mode output ends lines with CR LF. With pipefail the status is the program's.
    out=$(cd "$dir" && timeout 300 wine "$binary" "$@" </dev/null 2>&1 | tr -d '\r') || status=$?
}

# The fake service's CA as the Windows program must name it.
use_fake_ca_from_windows() {
    CURL_CA_BUNDLE=$(windows_path "$FAKE_CA")
    export CURL_CA_BUNDLE
}

work_files_in() {
    (cd "$1" && ls -A | grep -E '^tarn-|^cover_|\.tarn-' || true)
}
