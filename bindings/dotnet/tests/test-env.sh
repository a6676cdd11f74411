# Sourced by the .NET tests, with FEED set (a folder holding the release's
# .nupkg files): the SDK's settings, WORK (the test's scratch folder, gone
# when it ends), and the packages of the feed restored into WORK/packages, a
# packages folder of this run alone (tests/sdk/Directory.Build.props); the
# SDK's scratch files go in WORK too.
source "$(dirname -- "${BASH_SOURCE[0]}")/../dotnet-env.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/mervak-dotnet.XXXXXX")
trap 'rm -rf -- "$WORK"' EXIT
export MERVAK_FEED=$FEED MERVAK_TEST_PACKAGES=$WORK/packages TMPDIR=$WORK/tmp
mkdir -p "$TMPDIR"
