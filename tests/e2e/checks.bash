# Sourced by the end-to-end tests: counts checks and prints what failed.
#
#   check NAME DETAIL COMMAND...   passes when COMMAND succeeds; prints NAME and DETAIL if not
#   expect NAME ACTUAL EXPECTED    passes when the two texts are equal
#   finish_checks LABEL            prints "LABEL: N passed, M failed"; fails if any failed
#   use_program_and_fake_service PROGRAM FAKE
#                                  sets binary, fake and here, a fresh folder in work, and the
#                                  fake service's helpers; the caller sets the EXIT trap

passed=0
failed=0

check() {
    local name=$1 detail=$2
    shift 2
    if "$@" >/dev/null 2>&1; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAIL %s\n  %s\n' "$name" "$detail"
    fi
}

expect() {
    if [[ $2 == "$3" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$3" "$2"
    fi
}

finish_checks() {
    echo "$1: $passed passed, $failed failed"
    ((failed == 0))
}

# wait_for_text FILE TEXT [SECONDS]: waits (up to SECONDS, by default 30) until FILE contains
# TEXT; fails otherwise.
wait_for_text() {
    local tries=0 limit=$((${3:-30} * 10))
    until grep -qF -- "$2" "$1" 2>/dev/null; do
        ((tries++ > limit)) && return 1
        sleep 0.1
    done
}

# signal_when DIR SIGNAL WAIT_FOR ARGS...: runs "$binary" ARGS in DIR (made if missing) with its
# output in DIR/stdout, sends SIGNAL once the output shows WAIT_FOR, and waits for the program;
# sets $out and $status.
signal_when() {
    local dir=$1 signal=$2 wait_for=$3
    shift 3
    mkdir -p "$dir"
    (cd "$dir" && exec "$binary" "$@" </dev/null >"$dir/stdout" 2>&1) &
    local pid=$!
    wait_for_text "$dir/stdout" "$wait_for" || true
    kill "-$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    out=$(cat "$dir/stdout")
}

use_program_and_fake_service() {
    binary=$(realpath "$1")
    fake=$(realpath "$2")
    here=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)
    source "$here/../../tools/fake_service.bash"
    work=$(mktemp -d)
}
