Mervak.TraceLogger.Write("Hello from .NET");
