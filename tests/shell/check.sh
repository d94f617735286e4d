# Counting checks of the shell tests, sourced by them.
# check NAME COMMAND...: counts a pass or a failure (the failure is printed).
failures=0
passes=0
check() {
    local name=$1
    shift
    if "$@"; then passes=$((passes + 1)); else echo "FAILED: $name"; failures=$((failures + 1)); fi
}
# finish_checks: prints the counts; the script's status is whether none failed.
finish_checks() {
    echo "$passes passed, $failures failed"
    test "$failures" = 0
}
