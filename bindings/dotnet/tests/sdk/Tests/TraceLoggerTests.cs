using System.Collections.Generic;
using Xunit;
using static Mervak.Tests.StandinSession;

namespace Mervak.Tests;

public class TraceLoggerTests
{
    // Session level, and the log types it admits: 0 admits every level.
    public static TheoryData<byte, LogType[]> Levels => new()
    {
        { 0, new[] { LogType.Always, LogType.Exception, LogType.Critical, LogType.Info, LogType.Debug } },
        { 3, new[] { LogType.Always, LogType.Exception, LogType.Critical, LogType.Info } },
        { 1, new[] { LogType.Always, LogType.Exception } },
    };

    [Theory]
    [MemberData(nameof(Levels))]
    public void EachLogTypeIsWrittenWhileASessionAdmitsItsLevel(byte sessionLevel, LogType[] admitted)
    {
        using var session = new StandinSession(sessionLevel);
        for (var logType = LogType.Always; logType <= LogType.Debug; ++logType)
        {
            TraceLogger.Write("type " + (int)logType, logType);
        }

        var expected = new List<Received>();
        foreach (LogType logType in admitted)
        {
            expected.Add(Expected(logType, "type " + (int)logType));
        }
        Assert.Equal(expected, session.Take());
    }

    // Message, and what the session's consumer shows of it.
    public static TheoryData<string?, string> Messages => new()
    {
        { null, "" },
        { "", "" },
        { "na\u00EFve \U0001F600 \U0001D11E", "na\u00EFve \U0001F600 \U0001D11E" },
        { "a\uD800b\uDFFF", "a\uFFFDb\uFFFD" },
        { "before\0after", "before" },
    };

    [Theory]
    [MemberData(nameof(Messages))]
    public void TheMessagesCodeUnitsReachTheSessionUnchanged(string? message, string shown)
    {
        using var session = new StandinSession(0);
        TraceLogger.Write(message, LogType.Critical);
        TraceLogger.Write(message);

        string written = message is null ? "" : message.Split('\0')[0];
        Assert.Equal(new[] { Expected(LogType.Critical, written, shown), Expected(LogType.Info, written, shown) },
                     session.Take());
    }

    [Fact]
    public void TheReadmesCallsBuildWithNullableReferencesAndWrite()
    {
        using var session = new StandinSession(0);
        TraceLogger.Write("Hello from C#", LogType.Info);
        TraceLogger.Write(null, LogType.Always);
        Assert.Equal(new[] { Expected(LogType.Info, "Hello from C#"), Expected(LogType.Always, "") }, session.Take());
    }

    [Theory]
    [InlineData(5)]
    [InlineData(-1)]
    [InlineData(int.MaxValue)]
    public void OtherLogTypesWriteNothing(int logType)
    {
        using var session = new StandinSession(0);
        TraceLogger.Write("ignored", (LogType)logType);
        Assert.Empty(session.Take());
    }

    // The sessions' levels, whether the last one stops before the records,
    // and the log types written then (Always to Debug, 1 for written).
    public static TheoryData<byte[], bool, string> SessionRequests => new()
    {
        { new byte[0], false, "00000" },
        { new byte[] { 0 }, false, "11111" },
        { new byte[] { 1 }, false, "11000" },
        { new byte[] { 2 }, false, "11100" },
        { new byte[] { 3 }, false, "11110" },
        { new byte[] { 4 }, false, "11111" },
        { new byte[] { 5 }, false, "11111" },
        { new byte[] { 255 }, false, "11111" },
        { new byte[] { 4 }, true, "00000" },
        { new byte[] { 1, 3 }, false, "11110" },
        { new byte[] { 1, 3 }, true, "11000" },
    };

    [Theory]
    [MemberData(nameof(SessionRequests))]
    public void IsEnabledAnswersTrueExactlyWhereTheLibraryWrites(byte[] levels, bool lastStops, string written)
    {
        var sessions = new List<StandinSession>();
        foreach (byte level in levels)
        {
            sessions.Add(new StandinSession(level));
        }
        if (lastStops)
        {
            sessions[^1].Dispose();
            sessions.RemoveAt(sessions.Count - 1);
        }

        var enabled = new char[5];
        var wrote = new char[5];
        for (var logType = LogType.Always; logType <= LogType.Debug; ++logType)
        {
            enabled[(int)logType] = TraceLogger.IsEnabled(logType) ? '1' : '0';
            TraceLogger.Write("type " + (int)logType, logType);
            wrote[(int)logType] = sessions.Exists(s => s.Take().Count != 0) ? '1' : '0';
        }
        sessions.ForEach(s => s.Dispose());

        Assert.Equal(written, new string(wrote));
        Assert.Equal(written, new string(enabled));
    }

    [Theory]
    [InlineData(5)]
    [InlineData(-1)]
    [InlineData(255)]
    [InlineData(int.MinValue)]
    public void OtherLogTypesAreNeverEnabled(int logType)
    {
        using var session = new StandinSession(0);
        Assert.False(TraceLogger.IsEnabled((LogType)logType));
    }

    [Fact]
    public void ALibraryOnThePackageSharesItsTypesWithTheProgram()
    {
        using var session = new StandinSession(0);
        Consumer.Orders.Note("from the library", Consumer.Orders.NoteLevel);
        VisualBasicConsumer.Notes.Note("from Visual Basic");

        Assert.Equal(new[]
                     {
                         Expected(LogType.Critical, "from the library"), Expected(LogType.Info, ""),
                         Expected(LogType.Debug, "from Visual Basic"), Expected(LogType.Info, "from Visual Basic"),
                     },
                     session.Take());
    }
}
