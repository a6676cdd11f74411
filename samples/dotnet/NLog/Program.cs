using System.Runtime.Versioning;
using NLog;

// MervakLogLib writes in Windows processes alone.
[assembly: SupportedOSPlatform("windows")]

LogManager.Setup().LoadConfigurationFromFile(Path.Combine(AppContext.BaseDirectory, "nlog.config"), optional: false);
Logger log = LogManager.GetLogger("Shop.Orders");

log.Debug("Not written: below the rule's minimum level");
log.Info("Order {OrderId} for {Customer} shipped", 42, "Ann");
try
{
    throw new InvalidOperationException("the disk is full");
}
catch (InvalidOperationException e)
{
    log.Error(e, "Order {OrderId} failed", 43);
}
log.WithProperty("MervakLogType", "Always").Info("Invoice {InvoiceId} paid", 7);

LogManager.Shutdown();

Console.WriteLine("NLog sample done");
