using System;
using System.Runtime.Versioning;
using Mervak.Bridges;
using NLog;
using NLog.Common;
using NLog.Layouts;
using NLog.Targets;

namespace Mervak.NLog
{
    /// <summary>
    /// The NLog target type <c>Mervak</c>: writes each event as one ETW event of the provider "Mervak", its
    /// <see cref="TargetWithLayout.Layout"/> as the message, at the log type of its level: Fatal and Error at
    /// <see cref="Mervak.LogType.Critical"/>, Warn and Info at <see cref="Mervak.LogType.Info"/>, Debug and Trace
    /// at <see cref="Mervak.LogType.Debug"/>, and an event of Warn or above with an exception at
    /// <see cref="Mervak.LogType.Exception"/>.
    /// </summary>
    [SupportedOSPlatform("windows")]
    [Target("Mervak")]
    public sealed class MervakTarget : TargetWithLayout
    {
        private readonly Action<string> report;

        /// <summary>The layout a target writes with unless told otherwise: the logger's name, the message and the exception.</summary>
        public const string DefaultLayout = "${logger}: ${message}${onexception:inner=${newline}${exception:format=tostring}}";

        /// <summary>Creates a target that writes with <see cref="DefaultLayout"/>.</summary>
        public MervakTarget()
        {
            Layout = DefaultLayout;
            // One line, the reason in it: handed the exception, NLog would print its whole chain.
            report = message => InternalLogger.Error("{0}: {1}", this, message);
        }

        /// <summary>
        /// Chooses an event's log type: a layout that renders a log type's name or number (in nlog.config,
        /// <c>logType="${event-properties:item=MervakLogType}"</c>), or a function
        /// (<c>Layout&lt;LogType?&gt;.FromMethod</c>).
        /// Where it renders nothing, or is not set, the event is written at its level's log type.
        /// </summary>
        public Layout<LogType?>? LogType { get; set; }

        /// <inheritdoc />
        protected override void WriteAsyncThreadSafe(AsyncLogEventInfo logEvent)
        {
            // Without a chooser a record's log type follows from its level
            // alone, which needs no layout, so a record no session enables
            // is dropped before the lock that Write is called under. NLog
            // lets a target override this where it needs no layout and brings
            // its own synchronization, as its NullTarget does.
            if (LogType is null && !IsEnabled(LevelLogType(logEvent.LogEvent)))
            {
                logEvent.Continuation(null);
                return;
            }

            base.WriteAsyncThreadSafe(logEvent);
        }

        /// <inheritdoc />
        protected override void Write(LogEventInfo logEvent)
        {
            LogType? logType = LevelLogType(logEvent);
            if (logType is not null && LogType is not null)
            {
                logType = RenderLogEvent(LogType, logEvent, null) ?? logType;
            }

            if (IsEnabled(logType))
            {
                BridgeOutput.Write(RenderLogEvent(Layout, logEvent), logType.GetValueOrDefault(), report);
            }
        }

        // The log type of a record's level; null where nothing is written:
        // at Off, or once the DLL has been found unusable.
        private static LogType? LevelLogType(LogEventInfo? logEvent) =>
            BridgeOutput.Failed || logEvent is null || SeverityOf(logEvent.Level) is not Severity severity
                ? null
                : Severities.LogTypeOf(severity, logEvent.Exception is not null);

        private bool IsEnabled(LogType? logType) => logType is LogType type && BridgeOutput.IsEnabled(type, report);

        // Each level's severity by its ordinal, Trace (0) to Fatal (5).
        private static readonly Severity[] SeverityByOrdinal =
        {
            Severity.Trace, Severity.Debug, Severity.Information, Severity.Warning, Severity.Error,
            Severity.Critical,
        };

        // Each level counts as the severity of the nearest standard level at
        // or below it; Off (6) and above write nothing.
        private static Severity? SeverityOf(LogLevel level)
        {
            int ordinal = level.Ordinal;
            return ordinal >= SeverityByOrdinal.Length ? null : SeverityByOrdinal[Math.Max(ordinal, 0)];
        }
    }
}
