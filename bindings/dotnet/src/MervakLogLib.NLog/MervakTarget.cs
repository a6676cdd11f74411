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
        protected override void Write(LogEventInfo logEvent)
        {
            if (BridgeOutput.Failed || logEvent is null || SeverityOf(logEvent.Level) is not Severity severity)
            {
                return;
            }

            LogType logType = RenderLogEvent(LogType, logEvent, null) ??
                              Severities.LogTypeOf(severity, logEvent.Exception is not null);
            if (BridgeOutput.IsEnabled(logType, report))
            {
                BridgeOutput.Write(RenderLogEvent(Layout, logEvent), logType, report);
            }
        }

        // Each level counts as the severity of the nearest standard level at
        // or below it; Off writes nothing.
        private static Severity? SeverityOf(LogLevel level) =>
            level >= LogLevel.Off ? null :
            level >= LogLevel.Fatal ? Severity.Critical :
            level >= LogLevel.Error ? Severity.Error :
            level >= LogLevel.Warn ? Severity.Warning :
            level >= LogLevel.Info ? Severity.Information :
            level >= LogLevel.Debug ? Severity.Debug : Severity.Trace;
    }
}
