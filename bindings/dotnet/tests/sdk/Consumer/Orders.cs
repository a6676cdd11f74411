using Mervak;

namespace Consumer
{
    /// <summary>Writes through the package's binding, with its types in this library's own interface.</summary>
    public static class Orders
    {
        /// <summary>The log type this library writes its notes at.</summary>
        public static LogType NoteLevel
        {
            get { return LogType.Critical; }
        }

        /// <summary>Writes <paramref name="text"/> at <paramref name="logType"/>.</summary>
        /// <param name="text">The text; null writes an empty message.</param>
        /// <param name="logType">The log type.</param>
        public static void Note(string text, LogType logType)
        {
            TraceLogger.Write(text, logType);
            TraceLogger.Write(null);
        }
    }
}
