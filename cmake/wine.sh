#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's private prefix.
#   wine.sh PROGRAM [ARGS...]   run a program
#   wine.sh --start | --stop     start a persistent wineserver and boot the
#                                prefix once / stop it (a CTest fixture)
# The prefix is $MERVAK_WINEPREFIX, or wineprefix/ in the current build tree.
# Wine's debug channels are off unless MERVAK_WINEDEBUG names some.
set -euo pipefail

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)

if [ -z "${MERVAK_WINEPREFIX:-}" ]; then
    dir=$PWD
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    [ -f "$dir/CMakeCache.txt" ] || { echo "wine.sh: not inside a build tree; set MERVAK_WINEPREFIX" >&2; exit 2; }
    MERVAK_WINEPREFIX=$dir/wineprefix
fi
export WINEPREFIX=$MERVAK_WINEPREFIX
export WINEDEBUG=${MERVAK_WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree=;mshtml="

case "${1:-}" in
    --start)
        mkdir -p "$WINEPREFIX"
        # Detached streams: Wine's service processes must not hold CTest's pipes.
        "$wineserver" -p </dev/null >/dev/null 2>&1
        "$wine" wineboot -i </dev/null >/dev/null 2>&1
        ;;
    --stop)
        "$wineserver" -k </dev/null >/dev/null 2>&1 || true
        ;;
    *)
        exec "$wine" "$@"
        ;;
esac
