using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using Mervak.Extensions.Logging;
using Microsoft.Extensions.Configuration;
using Microsoft.Extensions.Logging;
using Xunit;
using static Mervak.Tests.StandinSession;

namespace Mervak.Tests;

public class MervakLoggerTests
{
    // Each severity of the bridges' shared table, as ILogger names it.
    private static readonly Dictionary<string, LogLevel> LevelOf = new()
    {
        ["critical"] = LogLevel.Critical,
        ["error"] = LogLevel.Error,
        ["warning"] = LogLevel.Warning,
        ["information"] = LogLevel.Information,
        ["debug"] = LogLevel.Debug,
        ["trace"] = LogLevel.Trace,
    };

    // The rows of tests/bridges/levels.tsv (MERVAK_TEST_LEVELS names it):
    // severity, whether the record carries an exception, the log type.
    public static TheoryData<string, bool, LogType> SharedLevels()
    {
        string path = Environment.GetEnvironmentVariable("MERVAK_TEST_LEVELS") ??
                      throw new InvalidOperationException("MERVAK_TEST_LEVELS names no file");
        var rows = new TheoryData<string, bool, LogType>();
        foreach (string line in File.ReadLines(path).TakeWhile(l => !l.StartsWith("# library\t", StringComparison.Ordinal)).Where(l => l.Length != 0 && !l.StartsWith('#')))
        {
            string[] columns = line.Split('\t');
            rows.Add(columns[0], columns[1] == "yes", (LogType)int.Parse(columns[2], System.Globalization.CultureInfo.InvariantCulture));
        }
        return rows;
    }

    private static ILoggerFactory Factory(params (string Key, string Value)[] settings)
    {
        IConfiguration configuration = new ConfigurationBuilder()
            .AddInMemoryCollection(settings.Select(s => new KeyValuePair<string, string?>(s.Key, s.Value)))
            .Build();
        return LoggerFactory.Create(builder => builder
            .SetMinimumLevel(LogLevel.Trace)
            .AddConfiguration(configuration.GetSection("Logging"))
            .AddMervak());
    }

    [Theory]
    [MemberData(nameof(SharedLevels))]
    public void EachLevelWritesAtTheSharedTablesLogType(string severity, bool withException, LogType logType)
    {
        using ILoggerFactory factory = Factory();
        ILogger logger = factory.CreateLogger("Orders");
        var exception = withException ? new InvalidOperationException("the disk is full") : null;
        using var session = new StandinSession(0);
        logger.Log(LevelOf[severity], default, "order {Id} late", exception, (state, _) => state.Replace("{Id}", "7", StringComparison.Ordinal));

        string message = "Orders: order 7 late" + (withException ? Environment.NewLine + exception : "");
        Assert.Equal(new[] { Expected(logType, message) }, session.Take());
    }

    [Fact]
    public void NoneWritesNothing()
    {
        using ILoggerFactory factory = Factory();
        ILogger logger = factory.CreateLogger("Orders");
        using var session = new StandinSession(0);
        logger.Log(LogLevel.None, "never {Written}", 1);
        Assert.False(logger.IsEnabled(LogLevel.None));
        Assert.Empty(session.Take());
    }

    [Fact]
    public void TheMessageIsTheCategoryTheFormattedTemplateAndTheException()
    {
        using ILoggerFactory factory = Factory();
        ILogger<MervakLoggerTests> typed = factory.CreateLogger<MervakLoggerTests>();
        ILogger named = factory.CreateLogger("Shop.Orders");
        Exception thrown;
        try
        {
            throw new InvalidOperationException("the disk is full");
        }
        catch (InvalidOperationException caught)
        {
            thrown = caught;
        }

        using var session = new StandinSession(0);
        typed.LogInformation("Order {Id} for {Customer} at {Price:F2}", 42, "Ann \U0001F600", 9.5);
        named.LogError(thrown, "Order {Id} failed", 43);

        Assert.Equal(new[]
                     {
                         Expected(LogType.Info, "Mervak.Tests.MervakLoggerTests: Order 42 for Ann \U0001F600 at 9.50"),
                         Expected(LogType.Exception, "Shop.Orders: Order 43 failed" + Environment.NewLine + thrown),
                     },
                     session.Take());
        Assert.Contains("the disk is full", thrown.ToString(), StringComparison.Ordinal);
        Assert.Contains(nameof(TheMessageIsTheCategoryTheFormattedTemplateAndTheException), thrown.ToString(),
                        StringComparison.Ordinal);
    }

    [Fact]
    public void TheProvidersAliasSetsItsLevelsFromConfiguration()
    {
        using ILoggerFactory factory = Factory(("Logging:LogLevel:Default", "Trace"),
                                               ("Logging:Mervak:LogLevel:Default", "Warning"),
                                               ("Logging:Mervak:LogLevel:Noisy", "None"),
                                               ("Logging:Mervak:LogLevel:Chatty", "Debug"));
        ILogger orders = factory.CreateLogger("Orders");
        ILogger noisy = factory.CreateLogger("Noisy.Part");
        ILogger chatty = factory.CreateLogger("Chatty");

        using var session = new StandinSession(0);
        orders.LogInformation("not written");
        orders.LogWarning("written");
        noisy.LogCritical("not written");
        chatty.LogTrace("not written");
        chatty.LogDebug("written");

        Assert.Equal(new[] { Expected(LogType.Info, "Orders: written"), Expected(LogType.Debug, "Chatty: written") },
                     session.Take());
        Assert.Equal(new[] { false, true, false, false, true },
                     new[]
                     {
                         orders.IsEnabled(LogLevel.Information), orders.IsEnabled(LogLevel.Warning),
                         noisy.IsEnabled(LogLevel.Critical), chatty.IsEnabled(LogLevel.Trace),
                         chatty.IsEnabled(LogLevel.Debug),
                     });
    }

    [Theory]
    [InlineData(LogLevel.Information, LogType.Always)]
    [InlineData(LogLevel.Error, LogType.Debug)]
    public void ARecordMayChooseItsLogType(LogLevel logLevel, LogType chosen)
    {
        using ILoggerFactory factory = Factory(("Logging:Mervak:LogLevel:Default", "Information"));
        ILogger logger = factory.CreateLogger("Orders");
        using var session = new StandinSession(0);
        logger.LogMervak(logLevel, chosen, "chosen {not a template}");
        logger.LogMervak(LogLevel.Debug, chosen, "below the configured level");

        Assert.Equal(new[] { Expected(chosen, "Orders: chosen {not a template}") }, session.Take());
    }

    // Category, level, whether the record carries an exception, and the log
    // type the options' function gives it; each call is recorded.
    public static TheoryData<string, LogLevel, bool, LogType> ChosenByTheOptions => new()
    {
        { "Audit.Logins", LogLevel.Information, false, LogType.Always },
        { "Audit.Logins", LogLevel.Error, true, LogType.Always },
        { "Orders", LogLevel.Error, false, LogType.Debug },
        { "Orders", LogLevel.Trace, true, LogType.Exception },
    };

    [Theory]
    [MemberData(nameof(ChosenByTheOptions))]
    public void TheOptionsFunctionChoosesEachRecordsLogType(string category, LogLevel logLevel, bool withException,
                                                             LogType expected)
    {
        var asked = new List<(string, LogLevel, Exception?)>();
        using ILoggerFactory factory = LoggerFactory.Create(builder => builder
            .SetMinimumLevel(LogLevel.Trace)
            .AddMervak(options => options.LogTypeOf = (c, l, e) =>
            {
                asked.Add((c, l, e));
                return c.StartsWith("Audit", StringComparison.Ordinal) ? LogType.Always
                    : e is null ? LogType.Debug : LogType.Exception;
            }));
        ILogger logger = factory.CreateLogger(category);
        var exception = withException ? new InvalidOperationException("the disk is full") : null;
        using var session = new StandinSession(0);
        logger.Log(logLevel, exception, "written");

        string message = category + ": written" + (withException ? Environment.NewLine + exception : "");
        Assert.Equal(new[] { Expected(expected, message) }, session.Take());
        Assert.Equal(new (string, LogLevel, Exception?)[] { (category, logLevel, exception) }, asked);
    }

    [Fact]
    public void ARecordsOwnLogTypeWinsOverTheOptionsFunction()
    {
        using ILoggerFactory factory = LoggerFactory.Create(builder => builder
            .AddMervak(options => options.LogTypeOf = (_, _, _) => LogType.Debug));
        ILogger logger = factory.CreateLogger("Orders");
        using var session = new StandinSession(0);
        logger.LogMervak(LogLevel.Warning, LogType.Critical, "chosen");
        logger.LogWarning("by the options");

        Assert.Equal(new[] { Expected(LogType.Critical, "Orders: chosen"), Expected(LogType.Debug, "Orders: by the options") },
                     session.Take());
    }

    // Session level (none: no session), and whether IsEnabled answers true
    // for Critical, Error, Warning, Information, Debug, Trace: each level
    // reaches its table's log types, with an exception and without.
    public static TheoryData<byte?, bool[]> EnabledLevels => new()
    {
        { null, new[] { false, false, false, false, false, false } },
        { 1, new[] { true, true, true, false, false, false } },
        { 2, new[] { true, true, true, false, false, false } },
        { 3, new[] { true, true, true, true, false, false } },
        { 4, new[] { true, true, true, true, true, true } },
    };

    [Theory]
    [MemberData(nameof(EnabledLevels))]
    public void IsEnabledAnswersForTheLogTypesALevelReaches(byte? sessionLevel, bool[] expected)
    {
        using ILoggerFactory factory = Factory();
        ILogger logger = factory.CreateLogger("Orders");
        using StandinSession? session = sessionLevel is byte level ? new StandinSession(level) : null;
        LogLevel[] levels = { LogLevel.Critical, LogLevel.Error, LogLevel.Warning, LogLevel.Information, LogLevel.Debug, LogLevel.Trace };
        Assert.Equal(expected, levels.Select(l => logger.IsEnabled(l)).ToArray());
    }

    [Fact]
    public void WithTheOptionsFunctionAnySessionEnablesEveryLevel()
    {
        using ILoggerFactory factory = LoggerFactory.Create(builder => builder
            .SetMinimumLevel(LogLevel.Trace)
            .AddMervak(options => options.LogTypeOf = (_, _, _) => LogType.Always));
        ILogger logger = factory.CreateLogger("Orders");
        Assert.False(logger.IsEnabled(LogLevel.Trace));
        using var session = new StandinSession(1);
        Assert.True(logger.IsEnabled(LogLevel.Trace));
        logger.LogTrace("written at Always");
        Assert.Equal(new[] { Expected(LogType.Always, "Orders: written at Always") }, session.Take());
    }

    [Fact]
    public void NothingIsFormattedWhileNoSessionEnablesTheRecord()
    {
        using ILoggerFactory factory = Factory();
        ILogger logger = factory.CreateLogger("Orders");
        int formatted = 0;
        void Log(LogLevel level, string message) =>
            logger.Log(level, default, message, null, (state, _) =>
            {
                ++formatted;
                return state;
            });

        Log(LogLevel.Critical, "before any session");
        Assert.Equal(0, formatted);

        using (var session = new StandinSession(3))
        {
            Log(LogLevel.Information, "while a session listens");
            Log(LogLevel.Debug, "above its level");
            Assert.Equal(1, formatted);
            Assert.Equal(new[] { Expected(LogType.Info, "Orders: while a session listens") }, session.Take());
        }

        Log(LogLevel.Critical, "after it stopped");
        Assert.Equal(1, formatted);
    }

    [Fact]
    public void ARecordsOwnLogTypeIsWrittenWhereItsLevelsAreNot()
    {
        using ILoggerFactory factory = Factory();
        ILogger logger = factory.CreateLogger("Orders");
        using var session = new StandinSession(1);
        Assert.False(logger.IsEnabled(LogLevel.Debug));
        logger.LogMervak(LogLevel.Debug, LogType.Always, "chosen");
        logger.LogMervak(LogLevel.Critical, LogType.Debug, "above the session's level");
        Assert.Equal(new[] { Expected(LogType.Always, "Orders: chosen") }, session.Take());
    }
}
