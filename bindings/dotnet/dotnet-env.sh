# Sourced by the scripts that run the .NET SDK: a build that leaves no
# process behind (no MSBuild nodes or compiler server outliving it, which
# would hold a test's output open), asks nothing of the user, and restores
# into NUGET_PACKAGES: the caller's, or the checkout's build/dotnet/packages.
# NuGet's sources are the machine's own configuration.
command -v dotnet >/dev/null ||
    { echo "no dotnet: install the .NET 10 SDK (scripts/setup.sh dotnet says how)" >&2; exit 1; }
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
export DOTNET_CLI_USE_MSBUILD_SERVER=0 MSBUILDDISABLENODEREUSE=1 DOTNET_CLI_WORKLOAD_UPDATE_NOTIFY_DISABLE=1
export NUGET_PACKAGES=${NUGET_PACKAGES:-$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/../.." && pwd)/build/dotnet/packages}
dotnet_options=(-nologo -nodeReuse:false -p:UseSharedCompilation=false)
