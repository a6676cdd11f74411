using System;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Runtime.Versioning;
using Mervak.Bridges;
using Serilog.Core;
using Serilog.Debugging;
using Serilog.Events;
using Serilog.Formatting.Display;
using Serilog.Parsing;

namespace Mervak.Serilog
{
    // Writes each event as the output template renders it, at the log type
    // the chooser gives, else its level's.
    [SupportedOSPlatform("windows")]
    internal sealed class MervakSink : ILogEventSink
    {
        private readonly MessageTemplateTextFormatter formatter;
        private readonly bool appendsException;
        private readonly Func<LogEvent, LogType?>? chooseLogType;

        internal MervakSink(string outputTemplate, IFormatProvider? formatProvider,
                            Func<LogEvent, LogType?>? chooseLogType)
        {
            formatter = new MessageTemplateTextFormatter(outputTemplate, formatProvider);
            appendsException = !new MessageTemplateParser().Parse(outputTemplate).Tokens.OfType<PropertyToken>()
                .Any(token => token.PropertyName == OutputProperties.ExceptionPropertyName);
            this.chooseLogType = chooseLogType;
        }

        public void Emit(LogEvent logEvent)
        {
            if (BridgeOutput.Failed)
            {
                return;
            }

            LogType logType = chooseLogType?.Invoke(logEvent) ??
                              Severities.LogTypeOf(SeverityOf(logEvent.Level), logEvent.Exception is not null);
            if (!BridgeOutput.IsEnabled(logType, Report))
            {
                return;
            }

            using var text = new StringWriter(CultureInfo.InvariantCulture);
            formatter.Format(logEvent, text);
            // A template without {Exception} still carries the event's exception.
            if (appendsException && logEvent.Exception is not null)
            {
                text.Write(Environment.NewLine);
                text.Write(logEvent.Exception.ToString());
            }

            BridgeOutput.Write(text.ToString(), logType, Report);
        }

        private static void Report(string report) => SelfLog.WriteLine("MervakLogLib.Serilog: {0}", report);

        private static Severity SeverityOf(LogEventLevel level) => level switch
        {
            >= LogEventLevel.Fatal => Severity.Critical,
            LogEventLevel.Error => Severity.Error,
            LogEventLevel.Warning => Severity.Warning,
            LogEventLevel.Information => Severity.Information,
            LogEventLevel.Debug => Severity.Debug,
            _ => Severity.Trace,
        };
    }
}
