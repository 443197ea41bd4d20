# Sourced by the end-to-end scripts: named checks that count failures, and
# the closing line and exit status of a script.
failures=0

check() { # check DESCRIPTION COMMAND...
    local description=$1
    shift
    if "$@"; then
        echo "ok: $description"
    else
        echo "FAILED: $description"
        failures=$((failures + 1))
    fi
}

finish_checks() {
    echo "$failures failed"
    exit $((failures > 0))
}
