using System.Runtime.Versioning;
using Mervak;
using Microsoft.Extensions.Configuration;
using Serilog;
using Serilog.Core;
using Serilog.Debugging;

// MervakLogLib writes in Windows processes alone.
[assembly: SupportedOSPlatform("windows")]

// Where the sink reports a DLL it cannot load, once.
SelfLog.Enable(Console.Error);

IConfiguration configuration = new ConfigurationBuilder().AddJsonFile("appsettings.json").Build();
using (Logger log = new LoggerConfiguration().ReadFrom.Configuration(configuration).CreateLogger())
{
    log.Debug("Not written: below the sink's minimum level");
    log.Information("Order {OrderId} for {Customer} shipped", 42, "Ann");
    try
    {
        throw new InvalidOperationException("the disk is full");
    }
    catch (InvalidOperationException e)
    {
        log.Error(e, "Order {OrderId} failed", 43);
    }
}

// The same in code, with a function that chooses the log type.
using (Logger log = new LoggerConfiguration()
           .WriteTo.Mervak(outputTemplate: "[{Area:l}] {Message:lj}",
                           chooseLogType: e => e.Properties.ContainsKey("Audit") ? LogType.Always : null)
           .CreateLogger())
{
    log.ForContext("Area", "billing").ForContext("Audit", true).Information("Invoice {InvoiceId} paid", 7);
}

Console.WriteLine("Serilog sample done");
