#!/usr/bin/env bash
# .NET programs as users make them from docs/dotnet.md, on the packages of
# FEED: each a new `dotnet new console` project, set up by the page's own
# blocks (the NuGet config naming FEED, then `dotnet add package`), with no
# other packages folder than an empty one of its own.
#   samples         each sample of samples/dotnet, its Program.cs as the
#                   page shows it (and the sample's region the same): built,
#                   its packages folder, obj/ and bin/ removed, built again
#                   (the restore finds the folder source again), without a
#                   warning; run against the Linux library in LIBRARY_DIR,
#                   with a stand-in session open from its start, and the
#                   events it received compared
#   cross-platform  CA1416 where a cross-platform program calls the Windows
#                   APIs unguarded; none for the page's guarded program
#   sections        the Serilog, NLog and log4net sections, each alone, as a
#                   new user follows it in a new folder outside the checkout:
#                   the section's files written and its commands run
#                   (tests/docs/page_project.py, FEED in place of the page's
#                   placeholder), built without a warning, run where the
#                   library cannot load: exit 0, to its last line, with the
#                   bridge's report once. The three share one packages folder.
#   new_project_test.sh samples|cross-platform|sections FEED LIBRARY_DIR ROOT
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: new_project_test.sh samples|cross-platform|sections FEED LIBRARY_DIR ROOT" >&2
    exit 2
fi
mode=$1
FEED=$(realpath -e -- "$2")
libraries=$(realpath -e -- "$3")
root=$(realpath -e -- "$4")
here=$(cd -- "$(dirname -- "$0")" && pwd)
source "$here/test-env.sh"
page=docs/dotnet.md

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
block() { python3 "$root/tests/docs/doc_blocks.py" extract "$root/$page" "$1"; }
warnings() { grep -E ': (warning|error) ' "$1" | sort -u || true; }

# new_project NAME PACKAGE_BLOCK: a console project in WORK/NAME with the
# documented steps applied, restoring into WORK/NAME-packages.
new_project() {
    local app=$WORK/$1 steps
    export NUGET_PACKAGES=$WORK/$1-packages
    dotnet new console -o "$app" -n "$1" >"$WORK/$1-new.log" 2>&1 ||
        { cat "$WORK/$1-new.log"; return 1; }
    steps="$(block nuget-config)"$'\n'"$(block "$2")" || return 1
    steps=${steps//<folder with the .nupkg files>/$FEED}
    (cd "$app" && bash -euo pipefail -c "$steps") >"$WORK/$1-steps.log" 2>&1 ||
        { echo "$page, blocks nuget-config and $2: the steps failed:"; cat "$WORK/$1-steps.log"; return 1; }
}

build() { # NAME LOG
    dotnet build "${dotnet_options[@]}" "$WORK/$1" >"$2" 2>&1
}

# sample|its region|the page's block of its install|the page's block of its
# program|the events its run writes
samples=(
    "Hello|readme|add-mervakloglib|hello|event 3 Info: Hello from C#
event 3 Info: started
event 0 Always: "
    "Logging|logging|add-logging|logging|event 3 Info: Orders: Order 42 is late
event 0 Always: Orders: shift started"
)

run_samples() {
    local entry name region install shown_as expected app shown program
    for entry in "${samples[@]}"; do
        IFS='|' read -r name region install shown_as _ <<<"$entry"
        expected=${entry#*|*|*|*|}
        app=$WORK/$name
        echo "samples/dotnet/$name: $page, blocks nuget-config, $install, $shown_as"
        new_project "$name" "$install" || { fail "$name: the project could not be made"; continue; }
        # The page shows the sample's region; the project builds the page's text.
        program=$(block "$shown_as")
        shown=$(sed -n "/sample-begin: $region/,/sample-end: $region/{//!p}" "$root/samples/dotnet/$name/Program.cs")
        [ "$program" = "$shown" ] ||
            fail "$name: $page block $shown_as is not the region '$region' of samples/dotnet/$name/Program.cs"
        printf '%s\n' "$program" >"$app/Program.cs"
        cp -- "$here/sdk/Tests/StandinSession.cs" "$here/newproject/EventsAtExit.cs" "$app/"
        # What the steps made references what the sample's project does.
        [ "$(grep -o '<PackageReference [^>]*>' "$app/$name.csproj")" = \
          "$(grep -o '<PackageReference [^>]*>' "$root/samples/dotnet/$name/$name.csproj")" ] ||
            fail "$name: the steps' project references other packages than samples/dotnet/$name/$name.csproj"

        for round in first second; do
            if [ "$round" = second ]; then
                rm -rf -- "$NUGET_PACKAGES" "$app/obj" "$app/bin"
            fi
            if ! build "$name" "$WORK/$name-$round.log"; then
                fail "$name: the $round build failed ($page, block $shown_as):"$'\n'"$(warnings "$WORK/$name-$round.log")"
                continue 2
            fi
            [ -z "$(warnings "$WORK/$name-$round.log")" ] ||
                fail "$name: the $round build warned:"$'\n'"$(warnings "$WORK/$name-$round.log")"
        done
        [ -f "$NUGET_PACKAGES/mervakloglib/1.0.0/mervakloglib.nuspec" ] ||
            fail "$name: the second restore did not take MervakLogLib from the folder source"

        local output status=0
        output=$(LD_LIBRARY_PATH=$libraries dotnet "$app/bin/Debug/net10.0/$name.dll" 2>&1) || status=$?
        if [ "$status" -ne 0 ] || [ "$output" != "$expected" ]; then
            fail "$name: the program (exit $status) wrote:"$'\n'"$output"$'\n'"expected:"$'\n'"$expected"
        fi
    done
}

run_cross_platform() {
    local app=$WORK/Portable log=$WORK/portable.log
    echo "a cross-platform program on MervakLogLib.Extensions.Logging: CA1416 unguarded, none guarded"
    new_project Portable add-logging || { fail "the project could not be made"; return; }
    cp -- "$here/newproject/Unguarded.cs" "$app/Program.cs"
    if ! build Portable "$log"; then
        fail "the unguarded program did not build:"$'\n'"$(warnings "$log")"
    else
        for api in "'TraceLogger.Write(string?)'" "'MervakLoggerExtensions.AddMervak(ILoggingBuilder)'"; do
            grep -q "warning CA1416: .*$api is only supported on: 'windows'" "$log" ||
                fail "no CA1416 for $api:"$'\n'"$(warnings "$log")"
        done
    fi
    block cross-platform >"$app/Program.cs"
    if ! build Portable "$log"; then
        fail "$page, block cross-platform: the build failed:"$'\n'"$(warnings "$log")"
    elif [ -n "$(warnings "$log")" ]; then
        fail "$page, block cross-platform: the build warned:"$'\n'"$(warnings "$log")"
    fi
}

# section|its block of commands|the last line its program prints
sections=(
    "Serilog|serilog-project|Serilog sample done"
    "NLog|nlog-project|NLog sample done"
    "log4net|log4net-project|log4net sample done"
)

run_sections() {
    local entry section commands last folder project output status reports
    local why="MervakLogLib runs in 64-bit Windows processes (x64, ARM64); this process is linux-$(
        case $(uname -m) in aarch64) echo arm64 ;; *) echo x64 ;; esac)."
    outside=$(mktemp -d /tmp/mervak-page.XXXXXX)
    trap 'rm -rf -- "$WORK" "$outside"' EXIT
    export NUGET_PACKAGES=$WORK/section-packages
    for entry in "${sections[@]}"; do
        IFS='|' read -r section commands last <<<"$entry"
        echo "$page, section '$section', in a new folder"
        block "$commands" >/dev/null || fail "$page, section '$section': no block '$commands' of its commands"
        folder=$outside/$section
        mkdir "$folder"
        project=$(cd "$root" && python3 tests/docs/page_project.py "$page" "$section" "$folder" \
            "<folder with the .nupkg files>=$FEED") || { fail "$page, section '$section': the project could not be made"; continue; }
        if ! dotnet build "${dotnet_options[@]}" "$project" >"$WORK/$section-build.log" 2>&1; then
            fail "$page, section '$section': the build failed (files: $(cd "$project" && ls | tr '\n' ' ')):"$'\n'"$(warnings "$WORK/$section-build.log")"
            continue
        fi
        [ -z "$(warnings "$WORK/$section-build.log")" ] ||
            fail "$page, section '$section': the build warned:"$'\n'"$(warnings "$WORK/$section-build.log")"
        # From another folder: the program finds its configuration beside itself.
        status=0
        output=$(cd "$outside" && env -u LD_LIBRARY_PATH dotnet run --no-build --project "$project" 2>&1) || status=$?
        # One report: one line that gives the reason, and no exception's chain
        # or stack after it.
        reports=$(grep -cF -- "$why" <<<"$output" || true)
        if [ "$status" -ne 0 ] || [ "$reports" -ne 1 ] || grep -qE '^(System\.|[[:space:]]+at )' <<<"$output" ||
            ! grep -qxF -- "$last" <<<"$output"; then
            fail "$page, section '$section': the program (exit $status, $reports line(s) reporting the reason, not 1 with no exception after it) wrote:"$'\n'"$output"
        fi
    done
}

case $mode in
    samples) run_samples ;;
    cross-platform) run_cross_platform ;;
    sections) run_sections ;;
    *) echo "new_project_test.sh: no mode '$mode'" >&2; exit 2 ;;
esac
if [ "$failures" -ne 0 ]; then
    echo "new_project_test $mode: $failures failure(s)"
    exit 1
fi
echo "new_project_test $mode: passed"
