using Mervak;

internal static class Program
{
    private static void Main()
    {
        TraceLogger.Write("Hello from .NET Framework", LogType.Info);
        TraceLogger.Write(null);
    }
}
