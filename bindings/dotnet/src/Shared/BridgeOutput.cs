using System;
using System.Runtime.Versioning;
using System.Threading;

namespace Mervak.Bridges
{
    // Where a bridge writes its records. A bridge asks IsEnabled before it
    // formats a record, and writes only what a session would receive. A DLL
    // that cannot be loaded or called is reported once, in one line, through
    // the library's own diagnostics, and from then on nothing is written
    // (each bridge's assembly has its own copy, so each library reports it
    // once in a process).
    [SupportedOSPlatform("windows")]
    internal static class BridgeOutput
    {
        // A log type outside 0 to 4: a write that writes nothing, and throws
        // only where the DLL cannot be used.
        private const LogType NoLogType = (LogType)(-1);

        private static int failed;
        private static int probed;

        internal static bool Failed => Volatile.Read(ref failed) != 0;

        // Whether a record of logType would reach a session. The first record
        // that would not also finds out whether that is because the DLL
        // cannot be used, so that this is reported even though no record is
        // ever written.
        internal static bool IsEnabled(LogType logType, Action<string> report)
        {
            if (TraceLogger.IsEnabled(logType))
            {
                return true;
            }

            if (Volatile.Read(ref probed) == 0 && Interlocked.Exchange(ref probed, 1) == 0)
            {
                Write(null, NoLogType, report);
            }

            return false;
        }

        internal static void Write(string? text, LogType logType, Action<string> report)
        {
            try
            {
                TraceLogger.Write(text, logType);
            }
            catch (Exception exception) when (IsLoadFailure(exception))
            {
                if (Interlocked.Exchange(ref failed, 1) == 0)
                {
                    report("MervakLogLib cannot write, so nothing more is written to it: " + Reason(exception));
                }
            }
        }

        // What the runtime throws when a DLL import cannot be bound (no DLL,
        // no export, a DLL of another architecture), what the binding throws
        // for a process it does not run in, and either as its static
        // constructor's failure.
        private static bool IsLoadFailure(Exception exception) =>
            exception is TypeLoadException or BadImageFormatException or PlatformNotSupportedException or
                TypeInitializationException;

        private static string Reason(Exception exception)
        {
            while (exception is TypeInitializationException && exception.InnerException is Exception inner)
            {
                exception = inner;
            }

            return exception.Message;
        }
    }
}
