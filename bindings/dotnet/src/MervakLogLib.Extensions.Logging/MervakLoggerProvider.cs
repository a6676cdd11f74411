using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Runtime.Versioning;
using Microsoft.Extensions.Logging;
using Microsoft.Extensions.Options;
using Mervak.Bridges;

namespace Mervak.Extensions.Logging
{
    /// <summary>
    /// Creates the loggers that write each record as one event of the ETW provider "Mervak". Its alias,
    /// <c>Mervak</c>, names it in configuration: <c>Logging:Mervak:LogLevel</c>.
    /// </summary>
    [ProviderAlias("Mervak")]
    [SupportedOSPlatform("windows")]
    public sealed class MervakLoggerProvider : ILoggerProvider
    {
        private readonly MervakLoggerOptions options;

        /// <summary>A provider with the default options.</summary>
        public MervakLoggerProvider()
            : this(new MervakLoggerOptions())
        {
        }

        /// <summary>A provider with the options that <c>AddMervak(options => ...)</c> configured.</summary>
        /// <param name="options">The options.</param>
        public MervakLoggerProvider(IOptions<MervakLoggerOptions> options)
            : this(options?.Value ?? throw new ArgumentNullException(nameof(options)))
        {
        }

        private MervakLoggerProvider(MervakLoggerOptions options)
        {
            this.options = options;
        }

        /// <inheritdoc />
        public ILogger CreateLogger(string categoryName)
        {
            return new MervakLogger(categoryName, options.LogTypeOf);
        }

        /// <summary>Holds nothing to release.</summary>
        public void Dispose()
        {
        }
    }

    [SupportedOSPlatform("windows")]
    internal sealed class MervakLogger : ILogger
    {
        private readonly string category;
        private readonly Func<string, LogLevel, Exception?, LogType>? logTypeOf;

        internal MervakLogger(string category, Func<string, LogLevel, Exception?, LogType>? logTypeOf)
        {
            this.category = category;
            this.logTypeOf = logTypeOf;
        }

        public IDisposable? BeginScope<TState>(TState state)
            where TState : notnull
        {
            return null;
        }

        // A record's level reaches the log types of the shared table (one
        // with an exception, one without), or any at all where the options'
        // function chooses. Log types nest: one enabled, every lower one is,
        // so the lowest reachable decides. Once the DLL proved unusable,
        // nothing is enabled.
        public bool IsEnabled(LogLevel logLevel)
        {
            if (logLevel == LogLevel.None || BridgeOutput.Failed)
            {
                return false;
            }

            LogType lowest = logTypeOf is not null ? LogType.Always
                : (LogType)Math.Min((int)LogTypes.Of(logLevel, false), (int)LogTypes.Of(logLevel, true));
            return BridgeOutput.IsEnabled(lowest, Report);
        }

        // The level alone is not asked: a record that chooses its own log
        // type (LogMervak) is written wherever a session enables that one.
        public void Log<TState>(LogLevel logLevel, EventId eventId, TState state, Exception? exception,
                                Func<TState, Exception?, string> formatter)
        {
            // While no session listens at all, the state is not even looked
            // at: a value type's would be boxed to read its entries.
            if (logLevel == LogLevel.None || formatter is null || BridgeOutput.Failed ||
                !BridgeOutput.IsEnabled(LogType.Always, Report))
            {
                return;
            }

            LogType logType = ChosenLogType(state) ??
                              logTypeOf?.Invoke(category, logLevel, exception) ??
                              LogTypes.Of(logLevel, exception is not null);
            if (!BridgeOutput.IsEnabled(logType, Report))
            {
                return;
            }

            string text = category + ": " + formatter(state, exception);
            if (exception is not null)
            {
                text += Environment.NewLine + exception;
            }

            BridgeOutput.Write(text, logType, Report);
        }

        // Through System.Diagnostics.Trace, which Visual Studio's output and
        // the application's trace listeners show.
        private static void Report(string report) =>
            Trace.TraceError("MervakLogLib.Extensions.Logging: " + report);

        // A record may name its log type in a state entry "MervakLogType"
        // (MervakLoggerExtensions.LogMervak, or a template placeholder).
        // Read by index where the state is a list (the framework's template
        // values are), so that no enumerator is allocated for a record.
        private static LogType? ChosenLogType<TState>(TState state)
        {
            if (state is IReadOnlyList<KeyValuePair<string, object?>> list)
            {
                for (int index = 0; index < list.Count; ++index)
                {
                    if (ChosenBy(list[index]) is LogType chosen)
                    {
                        return chosen;
                    }
                }
            }
            else if (state is IEnumerable<KeyValuePair<string, object?>> entries)
            {
                foreach (KeyValuePair<string, object?> entry in entries)
                {
                    if (ChosenBy(entry) is LogType chosen)
                    {
                        return chosen;
                    }
                }
            }

            return null;
        }

        private static LogType? ChosenBy(KeyValuePair<string, object?> entry) =>
            entry.Key == LogTypes.StateKey && entry.Value is LogType chosen ? chosen : null;
    }

    /// <summary>The log type each level writes at, as every MervakLogLib bridge maps it.</summary>
    public static class LogTypes
    {
        /// <summary>The state entry whose <see cref="LogType"/> value a record writes at, in place of its level's.</summary>
        public const string StateKey = "MervakLogType";

        /// <summary>
        /// The log type of a record: <see cref="LogType.Exception"/> at warning or above with an exception; else
        /// <see cref="LogType.Critical"/> for critical and error, <see cref="LogType.Info"/> for warning and
        /// information, <see cref="LogType.Debug"/> for debug and trace.
        /// </summary>
        /// <param name="logLevel">The record's level, not <see cref="LogLevel.None"/>.</param>
        /// <param name="hasException">Whether the record carries an exception.</param>
        /// <returns>The log type to write the record at.</returns>
        public static LogType Of(LogLevel logLevel, bool hasException) =>
            Severities.LogTypeOf(SeverityOf(logLevel), hasException);

        private static Severity SeverityOf(LogLevel logLevel) => logLevel switch
        {
            LogLevel.Critical => Severity.Critical,
            LogLevel.Error => Severity.Error,
            LogLevel.Warning => Severity.Warning,
            LogLevel.Information => Severity.Information,
            LogLevel.Debug => Severity.Debug,
            _ => Severity.Trace,
        };
    }
}
