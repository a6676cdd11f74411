# Sourced by the .NET tests, with FEED (a folder holding the release's
# .nupkg files) and WORK (the test's scratch folder) set: the SDK's
# settings, and the packages of the feed restored into WORK/packages, a
# packages folder of this run alone (tests/sdk/Directory.Build.props); the
# SDK's scratch files go in WORK too.
source "$(dirname -- "${BASH_SOURCE[0]}")/../dotnet-env.sh"
export MERVAK_FEED=$FEED MERVAK_TEST_PACKAGES=$WORK/packages TMPDIR=$WORK/tmp
mkdir -p "$TMPDIR"
