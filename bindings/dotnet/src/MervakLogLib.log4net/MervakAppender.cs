using System;
using System.Globalization;
using System.IO;
using System.Runtime.Versioning;
using log4net.Appender;
using log4net.Core;
using log4net.Layout;
using Mervak.Bridges;

namespace Mervak.Log4Net
{
    /// <summary>
    /// A log4net appender that writes each event as one ETW event of the provider "Mervak", its layout as the
    /// message, at the log type of its level: ERROR and above at <see cref="LogType.Critical"/>, INFO to WARN at
    /// <see cref="LogType.Info"/>, DEBUG and below at <see cref="LogType.Debug"/>, and an event of WARN or above
    /// with an exception at <see cref="LogType.Exception"/>; OFF writes nothing. In XML:
    /// <c>&lt;appender name="Mervak" type="Mervak.Log4Net.MervakAppender, MervakLogLib.log4net"&gt;</c>.
    /// </summary>
    [SupportedOSPlatform("windows")]
    public sealed class MervakAppender : AppenderSkeleton
    {
        private readonly Action<string> report;

        /// <summary>The pattern an appender writes with unless given a layout: the logger's name and the message.</summary>
        public const string DefaultConversionPattern = "%logger: %message";

        /// <summary>Creates an appender that writes with <see cref="DefaultConversionPattern"/>.</summary>
        public MervakAppender()
        {
            Layout = new PatternLayout(DefaultConversionPattern);
            // One line, the reason in it: handed the exception, the error
            // handler would print its whole chain.
            report = message => ErrorHandler.Error(message);
        }

        /// <summary>
        /// Chooses an event's log type; where it returns null, or is not set, the event is written at its level's
        /// log type.
        /// </summary>
        public Func<LoggingEvent, LogType?>? ChooseLogType { get; set; }

        /// <inheritdoc />
        protected override bool RequiresLayout => true;

        /// <summary>
        /// Writes the event as its layout renders it; an exception follows on a new line where the layout does not
        /// render it itself (a pattern without <c>%exception</c>).
        /// </summary>
        /// <param name="loggingEvent">The event.</param>
        protected override void Append(LoggingEvent loggingEvent)
        {
            if (BridgeOutput.Failed || Layout is not ILayout layout || loggingEvent?.Level is not Level level ||
                SeverityOf(level) is not Severity severity)
            {
                return;
            }

            // The exception's text is made only for a record that is written.
            bool hasException = loggingEvent.ExceptionObject is not null ||
                                !string.IsNullOrEmpty(loggingEvent.GetExceptionString());
            LogType logType = ChooseLogType?.Invoke(loggingEvent) ?? Severities.LogTypeOf(severity, hasException);
            if (!BridgeOutput.IsEnabled(logType, report))
            {
                return;
            }

            // Not RenderLoggingEvent, which puts such an exception straight
            // after the text, with a line end after it.
            using var text = new StringWriter(CultureInfo.InvariantCulture);
            layout.Format(text, loggingEvent);
            if (hasException && layout.IgnoresException)
            {
                text.Write(Environment.NewLine);
                text.Write(loggingEvent.GetExceptionString());
            }

            BridgeOutput.Write(text.ToString(), logType, report);
        }

        // Each level counts as the severity of the nearest standard level at
        // or below it; Off writes nothing.
        private static Severity? SeverityOf(Level level) =>
            level >= Level.Off ? null :
            level >= Level.Critical ? Severity.Critical :
            level >= Level.Error ? Severity.Error :
            level >= Level.Warn ? Severity.Warning :
            level >= Level.Info ? Severity.Information :
            level >= Level.Debug ? Severity.Debug : Severity.Trace;
    }
}
