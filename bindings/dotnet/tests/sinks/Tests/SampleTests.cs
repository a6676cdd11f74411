using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Reflection;
using System.Text.RegularExpressions;
using System.Threading.Tasks;
using Xunit;
using Xunit.Abstractions;
using static Mervak.Tests.StandinSession;

namespace Mervak.Tests;

// The samples the docs quote (samples/dotnet/), run as their users run them:
// in this process, where a session sees their events, and as programs of
// their own where the library cannot be loaded.
public class SampleTests(ITestOutputHelper output)
{
    // The start of what an event writes of the exception the samples throw.
    private static readonly string ThrownStart = Environment.NewLine +
                                                 "System.InvalidOperationException: the disk is full" + Environment.NewLine;

    // Each sample's assembly, and the events it writes: the message, or its
    // start where the exception's stack follows.
    public static TheoryData<string, (LogType LogType, string Message, bool Whole)[]> Samples => new()
    {
        {
            "SerilogSample", new[]
            {
                (LogType.Info, "INF Order 42 for Ann shipped", true),
                (LogType.Exception, "ERR Order 43 failed" + ThrownStart, false),
                (LogType.Always, "[billing] Invoice 7 paid", true),
            }
        },
        {
            "NLogSample", new[]
            {
                (LogType.Info, "INFO Shop.Orders: Order 42 for Ann shipped", true),
                (LogType.Exception, "ERROR Shop.Orders: Order 43 failed" + ThrownStart, false),
                (LogType.Always, "INFO Shop.Orders: Invoice 7 paid", true),
            }
        },
        {
            "Log4NetSample", new[]
            {
                (LogType.Info, "INFO  Shop.Orders: Order 42 for Ann shipped", true),
                (LogType.Exception, "ERROR Shop.Orders: Order 43 failed" + ThrownStart, false),
            }
        },
    };

    [Theory]
    [MemberData(nameof(Samples))]
    public void EachSampleWritesItsEvents(string sample, (LogType LogType, string Message, bool Whole)[] expected)
    {
        MethodInfo main = Assembly.Load(sample).EntryPoint ?? throw new InvalidOperationException(sample + " has no entry point");
        List<Received> received;
        using (var session = new StandinSession(0))
        {
            main.Invoke(null, new object[] { Array.Empty<string>() });
            received = session.Take();
        }

        foreach (Received got in received)
        {
            output.WriteLine("received: level {0}, field {1}: {2}", got.Level, got.Field, got.Value);
        }
        Assert.Equal(expected.Length, received.Count);
        for (int i = 0; i < expected.Length; ++i)
        {
            Received got = received[i];
            Assert.Equal((expected[i].LogType, FieldOf(expected[i].LogType)), ((LogType)got.Level, got.Field));
            if (expected[i].Whole)
            {
                Assert.Equal(expected[i].Message, got.Value);
            }
            else
            {
                Assert.StartsWith(expected[i].Message, got.Value, StringComparison.Ordinal);
            }
            Assert.Equal(CodeUnits(got.Value), got.Payload);
        }
    }

    // Each sample's assembly, and the line it prints once it has logged.
    public static TheoryData<string, string> Programs => new()
    {
        { "SerilogSample", "Serilog sample done" },
        { "NLogSample", "NLog sample done" },
        { "Log4NetSample", "log4net sample done" },
    };

    [Theory]
    [MemberData(nameof(Programs))]
    public async Task WithoutALoadableLibraryEachSampleReportsItOnceAndGoesOn(string sample, string done)
    {
        // This test's own runtime configuration and dependencies, which hold
        // the sample's; without LD_LIBRARY_PATH no library is found.
        string folder = AppContext.BaseDirectory;
        string self = Path.Combine(folder, Assembly.GetExecutingAssembly().GetName().Name!);
        var start = new ProcessStartInfo(Environment.GetEnvironmentVariable("DOTNET_HOST_PATH") ?? "dotnet")
        {
            ArgumentList =
            {
                "exec", "--runtimeconfig", self + ".runtimeconfig.json", "--depsfile", self + ".deps.json",
                Path.Combine(folder, sample + ".dll"),
            },
            WorkingDirectory = folder,
            RedirectStandardOutput = true,
            RedirectStandardError = true,
        };
        start.Environment.Remove("LD_LIBRARY_PATH");
        using Process program = Process.Start(start)!;
        Task<string> printed = program.StandardOutput.ReadToEndAsync();
        string errors = await program.StandardError.ReadToEndAsync();
        await program.WaitForExitAsync();
        output.WriteLine(errors);

        Assert.True(program.ExitCode == 0, sample + " exited with " + program.ExitCode + ":\n" + await printed + errors);
        Assert.EndsWith(done + Environment.NewLine, await printed, StringComparison.Ordinal);
        Assert.Single(Regex.Matches(errors, "MervakLogLib cannot write, so nothing more is written to it: [^\r\n]*MervakLogLib"));
        // One line: no exception's chain, no stack trace.
        Assert.DoesNotContain("Exception", errors, StringComparison.Ordinal);
        Assert.DoesNotMatch(@"(?m)^\s+at ", errors);
    }
}
