# Sourced by the end-to-end tests: counts checks and prints what failed.
#
#   check NAME DETAIL COMMAND...   passes when COMMAND succeeds; prints NAME and DETAIL if not
#   expect NAME ACTUAL EXPECTED    passes when the two texts are equal
#   finish_checks LABEL            prints "LABEL: N passed, M failed"; fails if any failed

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
