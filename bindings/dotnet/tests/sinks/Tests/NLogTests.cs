using System;
using System.Collections.Generic;
using Mervak.NLog;
using NLog;
using NLog.Layouts;
using Xunit;
using static Mervak.Tests.StandinSession;

namespace Mervak.Tests;

public class NLogTests
{
    public static TheoryData<string, bool, LogType?> Levels() => LevelTable.Rows("nlog");

    private static readonly InvalidOperationException Thrown = new("the disk is full");

    // A factory of its own, never NLog's global one, with its rules in code.
    private static LogFactory Factory(MervakTarget target) =>
        new LogFactory().Setup().LoadConfiguration(c => c.ForLogger().FilterMinLevel(LogLevel.Trace).WriteTo(target)).LogFactory;

    [Theory]
    [MemberData(nameof(Levels))]
    public void EachLevelWritesAtTheTablesLogType(string level, bool withException, LogType? logType)
    {
        using LogFactory factory = Factory(new MervakTarget());
        Logger logger = factory.GetLogger("Shop.Orders");
        using var session = new StandinSession(0);
        logger.Log(LogLevel.FromString(level), withException ? Thrown : null, "order {Id} late", 7);

        string message = "Shop.Orders: order 7 late" + (withException ? Environment.NewLine + Thrown : "");
        Assert.Equal(LevelTable.Written(logType, message), session.Take());
    }

    [Fact]
    public void TheLayoutRendersTheEvent()
    {
        using LogFactory factory = Factory(new MervakTarget
        {
            Layout = "${level:uppercase=true} ${logger:shortName=true} ${message} #${event-properties:item=Id:format=D5}",
        });
        Logger logger = factory.GetLogger("Shop.Orders");
        using var session = new StandinSession(0);
        logger.Info("Order {Id} for {Customer} \U0001F600", 42, "Ann");
        logger.Error(Thrown, "Order {Id} failed", 43);

        Assert.Equal(new[]
                     {
                         Expected(LogType.Info, "INFO Orders Order 42 for Ann \U0001F600 #00042"),
                         Expected(LogType.Exception, "ERROR Orders Order 43 failed #00043"),
                     },
                     session.Take());
    }

    [Fact]
    public void XmlFindsTheTargetTypeOnceSetupRegistersIt()
    {
        const string xml = """
            <nlog xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" throwConfigExceptions="true">
              <targets>
                <target xsi:type="Mervak" name="etw" layout="${logger}|${message}" logType="${event-properties:item=MervakLogType}" />
              </targets>
              <rules>
                <logger name="*" minlevel="Info" writeTo="etw" />
              </rules>
            </nlog>
            """;
        using LogFactory factory = new LogFactory().Setup()
            .SetupExtensions(s => s.RegisterTarget<MervakTarget>())
            .LoadConfigurationFromXml(xml).LogFactory;
        Logger logger = factory.GetLogger("Orders");

        using var session = new StandinSession(0);
        logger.Debug("below the rule's level");
        logger.Info("shipped");
        logger.WithProperty("MervakLogType", "Always").Info("paid");
        logger.WithProperty("MervakLogType", LogType.Debug).Error("refunded");
        logger.WithProperty("MervakLogType", "1").Info("retried");

        Assert.Equal(new[]
                     {
                         Expected(LogType.Info, "Orders|shipped"), Expected(LogType.Always, "Orders|paid"),
                         Expected(LogType.Debug, "Orders|refunded"), Expected(LogType.Exception, "Orders|retried"),
                     },
                     session.Take());
    }

    [Fact]
    public void AFunctionChoosesTheLogType()
    {
        using LogFactory factory = Factory(new MervakTarget
        {
            Layout = "${message}",
            LogType = Layout<LogType?>.FromMethod(e => e.Message.StartsWith("Audit", StringComparison.Ordinal) ? LogType.Always : null),
        });
        Logger logger = factory.GetLogger("Orders");

        using var session = new StandinSession(0);
        logger.Warn("Audit: paid");
        logger.Warn("late");

        Assert.Equal(new[] { Expected(LogType.Always, "Audit: paid"), Expected(LogType.Info, "late") }, session.Take());
    }

    // Each record's continuation is called once, without an error, whether
    // it is written, dropped before the target's lock because no session
    // enables its level's log type (a session at level 1 takes Always and
    // Exception only), or dropped under it once a chooser has decided.
    [Theory]
    [InlineData(0, "Info", null, LogType.Info)]
    [InlineData(1, "Info", null, null)]
    [InlineData(1, "Info", LogType.Debug, null)]
    [InlineData(1, "Info", LogType.Always, LogType.Always)]
    [InlineData(0, "Off", null, null)]
    public void EachRecordCompletesItsContinuation(byte sessionLevel, string level, LogType? chosen, LogType? written)
    {
        var target = new MervakTarget { Layout = "${message}" };
        if (chosen is not null)
        {
            target.LogType = Layout<LogType?>.FromMethod(_ => chosen);
        }

        using LogFactory factory = Factory(target);
        using var session = new StandinSession(sessionLevel);
        var completions = new List<Exception?>();
        target.WriteAsyncLogEvent(new LogEventInfo(LogLevel.FromString(level), "Orders", "shipped")
                                      .WithContinuation(e => completions.Add(e)));

        Assert.Equal(new Exception?[] { null }, completions);
        Assert.Equal(written is LogType logType ? new[] { Expected(logType, "shipped") } : Array.Empty<Received>(),
                     session.Take());
    }
}
