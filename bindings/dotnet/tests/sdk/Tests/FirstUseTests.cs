using System;
using System.Diagnostics;
using System.IO;
using System.Reflection;
using System.Threading.Tasks;
using Xunit;

namespace Mervak.Tests;

// The binding's first use in a fresh process (FirstUse/Program.cs): the
// listener and the DLL register then, once.
public class FirstUseTests
{
    // Mode, and what the program prints.
    public static TheoryData<string, string> Modes => new()
    {
        // Already running, the session reaches both registrations: the first
        // record is written; the one above its level is never formatted.
        {
            "session-first",
            """
            enabled: True True True True False
            formatted: 2
            received: Info Orders: the first records at Information
            received: Critical Orders: the first records at Error
            """
        },
        // The listener cannot register: every log type counts as enabled, so
        // every record is formatted and reaches the DLL, which writes what
        // the session at level 2 enables.
        {
            "listener-fails",
            """
            enabled: True True True True True
            formatted: 3
            received: Critical Orders: the first records at Error
            """
        },
    };

    [Theory]
    [MemberData(nameof(Modes))]
    public async Task TheFirstRecordsOfAProcess(string mode, string expected)
    {
        // This test's own runtime configuration and dependencies, which hold the program's.
        string folder = AppContext.BaseDirectory;
        string self = Path.Combine(folder, Assembly.GetExecutingAssembly().GetName().Name!);
        var start = new ProcessStartInfo(Environment.GetEnvironmentVariable("DOTNET_HOST_PATH") ?? "dotnet")
        {
            ArgumentList =
            {
                "exec", "--runtimeconfig", self + ".runtimeconfig.json", "--depsfile", self + ".deps.json",
                Path.Combine(folder, "FirstUse.dll"), mode,
            },
            WorkingDirectory = folder,
            RedirectStandardOutput = true,
            RedirectStandardError = true,
        };
        using Process program = Process.Start(start)!;
        Task<string> errors = program.StandardError.ReadToEndAsync();
        string printed = await program.StandardOutput.ReadToEndAsync();
        await program.WaitForExitAsync();

        Assert.True(program.ExitCode == 0, "FirstUse exited with " + program.ExitCode + ":\n" + printed + await errors);
        Assert.Equal(expected.ReplaceLineEndings("\n") + "\n", printed.ReplaceLineEndings("\n"));
    }
}
