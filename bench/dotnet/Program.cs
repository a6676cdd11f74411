using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Runtime.InteropServices;
using log4net.Appender;
using log4net.Core;
using log4net.Repository.Hierarchy;
using Mervak.Log4Net;
using Mervak.NLog;
using Microsoft.Extensions.Logging;
using Microsoft.Extensions.Logging.Abstractions;
using NLog;
using NLog.Targets;
using Serilog;

// ns and bytes a record of "Order {OrderId} shipped to {Customer}" with two
// arguments costs through each .NET bridge, beside its framework's cheapest
// path, with no session and with a stand-in session at level 4. Each case
// runs five times, the cases side by side in each round; the median is
// printed, one line a case:  name<TAB>ns<TAB>bytes
const int Rounds = 5;
const int Batch = 10_000;
const int OrderId = 42;
const string Customer = "Ann";

var cases = new List<(string Name, bool Session, Action<int> Run)>();

void Add(string name, Action<int> run)
{
    cases.Add((name, false, run));
    cases.Add((name + " @4", true, run));
}

// ILogger
Microsoft.Extensions.Logging.ILogger nullLogger = Microsoft.Extensions.Logging.Abstractions.NullLogger.Instance;
Microsoft.Extensions.Logging.ILogger eventSource = LoggerFactory.Create(b => b.AddEventSourceLogger()).CreateLogger("Orders");
Microsoft.Extensions.Logging.ILogger mervak = LoggerFactory.Create(b => b.AddMervak()).CreateLogger("Orders");
cases.Add(("ilogger.null", false, n => { for (int i = 0; i < n; ++i) nullLogger.LogInformation("Order {OrderId} shipped to {Customer}", OrderId, Customer); }));
cases.Add(("ilogger.eventsource", false, n => { for (int i = 0; i < n; ++i) eventSource.LogInformation("Order {OrderId} shipped to {Customer}", OrderId, Customer); }));
Add("ilogger.mervak", n => { for (int i = 0; i < n; ++i) mervak.LogInformation("Order {OrderId} shipped to {Customer}", OrderId, Customer); });

// Serilog
Serilog.ILogger serilogNoSink = new LoggerConfiguration().CreateLogger();
Serilog.ILogger serilogMervak = new LoggerConfiguration().WriteTo.Mervak().CreateLogger();
cases.Add(("serilog.nosink", false, n => { for (int i = 0; i < n; ++i) serilogNoSink.Information("Order {OrderId} shipped to {Customer}", OrderId, Customer); }));
Add("serilog.mervak", n => { for (int i = 0; i < n; ++i) serilogMervak.Information("Order {OrderId} shipped to {Customer}", OrderId, Customer); });

// NLog
NLog.Logger NLogTo(Target target) => new NLog.LogFactory().Setup()
    .LoadConfiguration(c => c.ForLogger().FilterMinLevel(NLog.LogLevel.Info).WriteTo(target)).LogFactory.GetLogger("Orders");
NLog.Logger nlogNull = NLogTo(new NullTarget { FormatMessage = false });
NLog.Logger nlogEmpty = NLogTo(new EmptyTarget());
NLog.Logger nlogMervak = NLogTo(new MervakTarget());
cases.Add(("nlog.nulltarget", false, n => { for (int i = 0; i < n; ++i) nlogNull.Info("Order {OrderId} shipped to {Customer}", OrderId, Customer); }));
cases.Add(("nlog.emptytarget", false, n => { for (int i = 0; i < n; ++i) nlogEmpty.Info("Order {OrderId} shipped to {Customer}", OrderId, Customer); }));
Add("nlog.mervak", n => { for (int i = 0; i < n; ++i) nlogMervak.Info("Order {OrderId} shipped to {Customer}", OrderId, Customer); });

// log4net
log4net.ILog Log4NetTo(AppenderSkeleton appender)
{
    var repository = (Hierarchy)log4net.LogManager.CreateRepository(Guid.NewGuid().ToString());
    appender.Layout ??= new log4net.Layout.PatternLayout("%logger: %message");
    appender.ActivateOptions();
    repository.Root.AddAppender(appender);
    repository.Root.Level = Level.Info;
    repository.Configured = true;
    return log4net.LogManager.GetLogger(repository.Name, "Orders");
}
log4net.ILog log4netEmpty = Log4NetTo(new EmptyAppender());
log4net.ILog log4netMervak = Log4NetTo(new MervakAppender());
cases.Add(("log4net.emptyappender", false, n => { for (int i = 0; i < n; ++i) log4netEmpty.InfoFormat("Order {0} shipped to {1}", OrderId, Customer); }));
Add("log4net.mervak", n => { for (int i = 0; i < n; ++i) log4netMervak.InfoFormat("Order {0} shipped to {1}", OrderId, Customer); });

// About 100 ms a case and round, from a first timing of a warmed-up case.
// With a session, in batches whose events are taken between them, outside
// the timing: the session's store stays small, as a real session's buffers.
var iterations = new Dictionary<string, int>();
foreach (var c in cases)
{
    using Session? session = Session.Open(c.Session);
    c.Run(Batch);
    var (ns, _) = Measure(c.Run, Batch, session);
    iterations[c.Name] = (int)Math.Clamp(100e6 / Math.Max(ns, 1), Batch, 5_000_000) / Batch * Batch;
}

var results = cases.ToDictionary(c => c.Name, _ => new List<(double Ns, double Bytes)>());
for (int round = 0; round < Rounds; ++round)
{
    foreach (var c in cases)
    {
        using Session? session = Session.Open(c.Session);
        results[c.Name].Add(Measure(c.Run, iterations[c.Name], session));
    }
}

foreach (var c in cases)
{
    var taken = results[c.Name];
    Console.WriteLine(FormattableString.Invariant(
        $"{c.Name}\t{Median(taken.Select(t => t.Ns)):F1}\t{Median(taken.Select(t => t.Bytes)):F0}"));
}
return 0;

static (double Ns, double Bytes) Measure(Action<int> run, int n, Session? session)
{
    long elapsed = 0, bytes = 0;
    for (int done = 0; done < n; done += Batch)
    {
        long allocated = GC.GetAllocatedBytesForCurrentThread();
        long start = Stopwatch.GetTimestamp();
        run(Batch);
        elapsed += Stopwatch.GetTimestamp() - start;
        bytes += GC.GetAllocatedBytesForCurrentThread() - allocated;
        session?.Drop();
    }
    return (elapsed * 1e9 / Stopwatch.Frequency / n, (double)bytes / n);
}

static double Median(IEnumerable<double> values)
{
    double[] sorted = values.OrderBy(v => v).ToArray();
    return sorted[sorted.Length / 2];
}

// A target of the program's own whose Write does nothing: what NLog costs
// for any target but its NullTarget.
internal sealed class EmptyTarget : Target
{
    protected override void Write(LogEventInfo logEvent)
    {
    }
}

// An appender whose Append does nothing: log4net's own cost of a record.
internal sealed class EmptyAppender : AppenderSkeleton
{
    protected override void Append(LoggingEvent loggingEvent)
    {
    }
}

// A stand-in session at level 4 while open; what it received is dropped
// between batches and when it stops, outside the timing. Not the tests'
// StandinSession: that one decodes every event it takes, whose garbage
// would fall into the next timed batch.
internal sealed class Session : IDisposable
{
    private readonly IntPtr handle;

    private Session(IntPtr handle) => this.handle = handle;

    public static Session? Open(bool open) =>
        open ? new Session(MervakStandinStartSession("5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B", 4, 0, 0)) : null;

    public void Dispose() => MervakStandinStopSession(handle);

    public void Drop() => MervakStandinFreeEvents(MervakStandinTakeEvents(handle));

    [DllImport("mervak_standin", CharSet = CharSet.Ansi)]
    private static extern IntPtr MervakStandinStartSession(string providerId, byte level, ulong matchAny, ulong matchAll);

    [DllImport("mervak_standin")]
    private static extern void MervakStandinStopSession(IntPtr session);

    [DllImport("mervak_standin")]
    private static extern IntPtr MervakStandinTakeEvents(IntPtr session);

    [DllImport("mervak_standin")]
    private static extern void MervakStandinFreeEvents(IntPtr events);
}
