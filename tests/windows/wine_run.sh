# Sourced by the checks that run a Windows program under Wine themselves.
#   wine_run EXPECTED OUT ERR COMMAND [ARG]...
# Runs COMMAND (a program under cmake/wine.sh), its standard output into the
# file OUT and its standard error into ERR, and sets wine_status. A run that
# printed nothing on either and did not end with EXPECTED never started:
# Wine on a loaded machine now and then fails to start a program. It runs
# once more, and says so; a run that printed anything is never repeated, so
# a program that ran and failed always fails.
wine_run() {
    local expected=$1 out=$2 err=$3
    shift 3
    wine_status=0
    "$@" >"$out" 2>"$err" </dev/null || wine_status=$?
    if [ "$wine_status" -ne "$expected" ] && [ "$wine_status" -ne 124 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
        echo "Wine did not start the program (exit status $wine_status): running it once more"
        wine_status=0
        "$@" >"$out" 2>"$err" </dev/null || wine_status=$?
    fi
}
