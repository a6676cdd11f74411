using System;
using System.Collections.Generic;
using Microsoft.Extensions.Logging;

namespace Mervak.Extensions.Logging
{
    /// <summary>
    /// Creates the loggers that write each record as one event of the ETW provider "Mervak". Its alias,
    /// <c>Mervak</c>, names it in configuration: <c>Logging:Mervak:LogLevel</c>.
    /// </summary>
    [ProviderAlias("Mervak")]
    public sealed class MervakLoggerProvider : ILoggerProvider
    {
        /// <inheritdoc />
        public ILogger CreateLogger(string categoryName)
        {
            return new MervakLogger(categoryName);
        }

        /// <summary>Holds nothing to release.</summary>
        public void Dispose()
        {
        }
    }

    internal sealed class MervakLogger : ILogger
    {
        private readonly string category;

        internal MervakLogger(string category)
        {
            this.category = category;
        }

        public IDisposable? BeginScope<TState>(TState state)
            where TState : notnull
        {
            return null;
        }

        // The library cannot tell whether a session listens, nor at which
        // level: what is enabled is what the configured levels let through,
        // which the logger factory applies before it calls this logger.
        public bool IsEnabled(LogLevel logLevel)
        {
            return logLevel != LogLevel.None;
        }

        public void Log<TState>(LogLevel logLevel, EventId eventId, TState state, Exception? exception,
                                Func<TState, Exception?, string> formatter)
        {
            if (!IsEnabled(logLevel) || formatter is null)
            {
                return;
            }

            string text = category + ": " + formatter(state, exception);
            if (exception is not null)
            {
                text += Environment.NewLine + exception;
            }

            TraceLogger.Write(text, ChosenLogType(state) ?? LogTypes.Of(logLevel, exception is not null));
        }

        // A record may name its log type in a state entry "MervakLogType"
        // (MervakLoggerExtensions.LogMervak, or a template placeholder).
        private static LogType? ChosenLogType<TState>(TState state)
        {
            if (state is IEnumerable<KeyValuePair<string, object?>> entries)
            {
                foreach (KeyValuePair<string, object?> entry in entries)
                {
                    if (entry.Key == LogTypes.StateKey && entry.Value is LogType chosen)
                    {
                        return chosen;
                    }
                }
            }

            return null;
        }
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
        public static LogType Of(LogLevel logLevel, bool hasException)
        {
            if (hasException && logLevel >= LogLevel.Warning)
            {
                return LogType.Exception;
            }

            return logLevel switch
            {
                LogLevel.Critical or LogLevel.Error => LogType.Critical,
                LogLevel.Warning or LogLevel.Information => LogType.Info,
                _ => LogType.Debug,
            };
        }
    }
}
