using System;
using System.Globalization;
using System.IO;
using System.Threading;
using log4net.Core;
using log4net.Layout;
using log4net.Repository;
using log4net.Repository.Hierarchy;
using Mervak.Log4Net;
using Mervak.NLog;
using NLog;
using NLog.Layouts;
using Serilog;
using Xunit;
using static Mervak.Tests.StandinSession;

namespace Mervak.Tests;

// Each bridge asks whether a session would receive a record before it
// formats it: its formatter (a counting format provider, layout or
// function) runs only for records that are written.
public class FormattingTests
{
    // A bridge with a counting formatter, writing "<message> #7".
    public interface IBridge : IDisposable
    {
        int Formatted { get; }

        void Info(string message);

        void Debug(string message);
    }

    public static TheoryData<string> Bridges => new() { "Serilog", "NLog", "log4net" };

    private static IBridge Open(string bridge) => bridge switch
    {
        "Serilog" => new SerilogBridge(),
        "NLog" => new NLogBridge(),
        _ => new Log4NetBridge(),
    };

    [Theory]
    [MemberData(nameof(Bridges))]
    public void NothingIsFormattedWhileNoSessionEnablesTheRecord(string bridge)
    {
        using IBridge logger = Open(bridge);
        logger.Info("before any session");
        Assert.Equal(0, logger.Formatted);

        int formatted;
        using (var session = new StandinSession(3))
        {
            logger.Debug("above the session's level");
            Assert.Equal(0, logger.Formatted);
            logger.Info("while a session listens");
            formatted = logger.Formatted;
            Assert.NotEqual(0, formatted);
            Assert.Equal(new[] { Expected(LogType.Info, "while a session listens #7") }, session.Take());
        }

        logger.Info("after it stopped");
        Assert.Equal(formatted, logger.Formatted);
    }

    // Counts each time the output template asks it for a format.
    private sealed class SerilogBridge : IBridge, IFormatProvider
    {
        private readonly global::Serilog.Core.Logger logger;
        private int formatted;

        internal SerilogBridge()
        {
            logger = new LoggerConfiguration().MinimumLevel.Verbose()
                .WriteTo.Mervak("{Message:l} #{Id}", this).CreateLogger();
        }

        public int Formatted => formatted;

        public object? GetFormat(Type? formatType)
        {
            Interlocked.Increment(ref formatted);
            return CultureInfo.InvariantCulture.GetFormat(formatType);
        }

        public void Info(string message) => logger.ForContext("Id", 7).Information(message);

        public void Debug(string message) => logger.ForContext("Id", 7).Debug(message);

        public void Dispose() => logger.Dispose();
    }

    private sealed class NLogBridge : IBridge
    {
        private readonly LogFactory factory;
        private readonly global::NLog.Logger logger;
        private int formatted;

        internal NLogBridge()
        {
            var target = new MervakTarget
            {
                Layout = Layout.FromMethod(e =>
                {
                    Interlocked.Increment(ref formatted);
                    return e.FormattedMessage + " #7";
                }),
            };
            factory = new LogFactory().Setup()
                .LoadConfiguration(c => c.ForLogger().FilterMinLevel(global::NLog.LogLevel.Trace).WriteTo(target)).LogFactory;
            logger = factory.GetLogger("Orders");
        }

        public int Formatted => formatted;

        public void Info(string message) => logger.Info(message);

        public void Debug(string message) => logger.Debug(message);

        public void Dispose() => factory.Dispose();
    }

    private sealed class Log4NetBridge : IBridge
    {
        private readonly ILoggerRepository repository;
        private readonly log4net.Core.ILogger logger;
        private readonly CountingLayout layout = new();

        internal Log4NetBridge()
        {
            repository = log4net.LogManager.CreateRepository(Guid.NewGuid().ToString());
            var appender = new MervakAppender { Layout = layout };
            appender.ActivateOptions();
            ((Hierarchy)repository).Root.AddAppender(appender);
            ((Hierarchy)repository).Root.Level = Level.All;
            repository.Configured = true;
            logger = repository.GetLogger("Orders");
        }

        public int Formatted => layout.Formatted;

        public void Info(string message) => logger.Log(typeof(Log4NetBridge), Level.Info, message, null);

        public void Debug(string message) => logger.Log(typeof(Log4NetBridge), Level.Debug, message, null);

        public void Dispose() => repository.Shutdown();

        private sealed class CountingLayout : LayoutSkeleton
        {
            private int formatted;

            internal int Formatted => formatted;

            public override void ActivateOptions()
            {
            }

            public override void Format(TextWriter writer, LoggingEvent loggingEvent)
            {
                Interlocked.Increment(ref formatted);
                writer.Write(loggingEvent.RenderedMessage + " #7");
            }
        }
    }
}
