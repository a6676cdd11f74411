using System.Runtime.Versioning;
using log4net;
using log4net.Config;
using log4net.Repository;

// MervakLogLib writes in Windows processes alone.
[assembly: SupportedOSPlatform("windows")]

// log4net's internal messages, where the appender reports a DLL it cannot
// load, go to the error output.
ILoggerRepository repository = LogManager.GetRepository(typeof(Program).Assembly);
XmlConfigurator.Configure(repository, new FileInfo(Path.Combine(AppContext.BaseDirectory, "log4net.config")));
ILog log = LogManager.GetLogger(typeof(Program).Assembly, "Shop.Orders");

log.Debug("Not written: below the appender's threshold");
log.InfoFormat("Order {0} for {1} shipped", 42, "Ann");
try
{
    throw new InvalidOperationException("the disk is full");
}
catch (InvalidOperationException e)
{
    log.Error("Order 43 failed", e);
}

LogManager.Shutdown();

Console.WriteLine("log4net sample done");
