using System;
using System.Collections;
using System.Collections.Generic;
using System.Diagnostics.CodeAnalysis;
using System.Runtime.Versioning;
using Mervak;
using Mervak.Extensions.Logging;
using Microsoft.Extensions.DependencyInjection;
using Microsoft.Extensions.DependencyInjection.Extensions;

// In the framework's own namespace, as its providers' AddX methods are.
namespace Microsoft.Extensions.Logging
{
    /// <summary>Adds the "Mervak" provider to a logging builder, and writes records at a chosen log type.</summary>
    public static class MervakLoggerExtensions
    {
        /// <summary>
        /// Adds <see cref="MervakLoggerProvider"/>: each record the configured levels let through
        /// (<c>Logging:Mervak:LogLevel</c>, else the defaults) is written as one "Mervak" event.
        /// </summary>
        /// <param name="builder">The logging builder.</param>
        /// <returns>The same builder.</returns>
        [SupportedOSPlatform("windows")]
        public static ILoggingBuilder AddMervak(this ILoggingBuilder builder)
        {
            if (builder is null)
            {
                throw new ArgumentNullException(nameof(builder));
            }

            builder.Services.TryAddEnumerable(ServiceDescriptor.Singleton<ILoggerProvider, MervakLoggerProvider>());
            return builder;
        }

        /// <summary>
        /// Adds <see cref="MervakLoggerProvider"/> as <see cref="AddMervak(ILoggingBuilder)"/> does, with its
        /// options set by <paramref name="configure"/>.
        /// </summary>
        /// <param name="builder">The logging builder.</param>
        /// <param name="configure">Sets the options, such as <see cref="MervakLoggerOptions.LogTypeOf"/>.</param>
        /// <returns>The same builder.</returns>
        [SupportedOSPlatform("windows")]
        public static ILoggingBuilder AddMervak(this ILoggingBuilder builder, Action<MervakLoggerOptions> configure)
        {
            if (configure is null)
            {
                throw new ArgumentNullException(nameof(configure));
            }

            builder.AddMervak().Services.Configure(configure);
            return builder;
        }

        /// <summary>
        /// Writes <paramref name="message"/> at <paramref name="logLevel"/>; the "Mervak" provider writes it at
        /// <paramref name="logType"/> instead of the log type of its level. Other providers see the message and
        /// a state entry <c>MervakLogType</c>.
        /// </summary>
        /// <param name="logger">The logger.</param>
        /// <param name="logLevel">The record's level, which the configured levels filter on.</param>
        /// <param name="logType">The log type the "Mervak" provider writes the record at.</param>
        /// <param name="message">The message, written as it is (not a template).</param>
        /// <param name="exception">The record's exception, if any.</param>
        [SuppressMessage("Interoperability", "CA1416",
                         Justification = "TraceLogger.IsEnabled never throws: it answers false where the DLL cannot be used.")]
        public static void LogMervak(this ILogger logger, LogLevel logLevel, LogType logType, string? message,
                                     Exception? exception = null)
        {
            if (logger is null)
            {
                throw new ArgumentNullException(nameof(logger));
            }

            // The level's own log types may be off while the chosen one is on.
            if (!logger.IsEnabled(logLevel) && !TraceLogger.IsEnabled(logType))
            {
                return;
            }

            logger.Log(logLevel, default, new ChosenLogTypeState(message ?? string.Empty, logType), exception,
                       static (state, _) => state.Message);
        }

        private sealed class ChosenLogTypeState : IReadOnlyList<KeyValuePair<string, object?>>
        {
            private readonly LogType logType;

            internal ChosenLogTypeState(string message, LogType logType)
            {
                Message = message;
                this.logType = logType;
            }

            internal string Message { get; }

            public int Count => 2;

            public KeyValuePair<string, object?> this[int index] => index switch
            {
                0 => new KeyValuePair<string, object?>(LogTypes.StateKey, logType),
                1 => new KeyValuePair<string, object?>("{OriginalFormat}", Message),
                _ => throw new ArgumentOutOfRangeException(nameof(index)),
            };

            public IEnumerator<KeyValuePair<string, object?>> GetEnumerator()
            {
                for (int index = 0; index < Count; ++index)
                {
                    yield return this[index];
                }
            }

            IEnumerator IEnumerable.GetEnumerator() => GetEnumerator();

            public override string ToString() => Message;
        }
    }
}
