# Sourced by the build and test scripts.
#   quietly COMMAND [ARG]...
# Runs the command with its output held back. If it fails, its last lines
# are shown on stderr, the tool's own messages, then the command and its
# exit status; the status is returned.
quietly_tail_lines=60

quietly() {
    local log status=0
    log=$(mktemp)
    "$@" >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n "$quietly_tail_lines" "$log" >&2
        echo "--- failed (exit $status): $*" >&2
    fi
    rm -f "$log"
    return "$status"
}
