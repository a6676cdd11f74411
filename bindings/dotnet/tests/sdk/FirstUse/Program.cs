using System;
using System.Linq;
using System.Runtime.InteropServices;
using Mervak;
using Mervak.Tests;
using Microsoft.Extensions.Logging;

// Prints, for FirstUseTests, what a session received and how often the
// provider formatted, when the binding's first use comes after
//   session-first     a session at level 3 started before anything else;
//   listener-fails    a session at level 2, and a registration that fails:
//                     the listener's, which comes before the DLL's.
if (args is not ["session-first" or "listener-fails"])
{
    Console.Error.WriteLine("usage: FirstUse session-first|listener-fails");
    return 2;
}

if (args[0] == "listener-fails")
{
    MervakStandinFailNextRegister(5); // ERROR_ACCESS_DENIED
}

using var session = new StandinSession(args[0] == "listener-fails" ? (byte)2 : (byte)3);
int formatted = 0;
using (ILoggerFactory factory = LoggerFactory.Create(builder => builder.SetMinimumLevel(LogLevel.Trace).AddMervak()))
{
    ILogger logger = factory.CreateLogger("Orders");
    foreach (LogLevel level in new[] { LogLevel.Information, LogLevel.Debug, LogLevel.Error })
    {
        logger.Log(level, default, "the first records", null, (state, _) =>
        {
            ++formatted;
            return state + " at " + level;
        });
    }
}

Console.WriteLine("enabled: " + string.Join(" ", Enumerable.Range(0, 5).Select(t => TraceLogger.IsEnabled((LogType)t))));
Console.WriteLine("formatted: " + formatted);
foreach (Received received in session.Take())
{
    Console.WriteLine($"received: {received.Field} {received.Value}");
}
return 0;

internal static partial class Program
{
    [DllImport("mervak_standin")]
    private static extern void MervakStandinFailNextRegister(uint status);
}
