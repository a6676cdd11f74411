// MervakLogLib for .NET: writes log messages as ETW TraceLogging events of
// the provider "Mervak" through MervakLogLib.dll. This file comes from the
// MervakLogLib package and is compiled into your project: one source for
// every target framework, .NET Framework 4.6.2 to the newest .NET. The
// package puts the DLL of your process's architecture (x64 or ARM64) beside
// your program.
//
// The types are internal. To make them public (for one assembly of yours that
// others call), define MERVAKLOGLIB_PUBLIC in your project's DefineConstants.
using System.Runtime.InteropServices;

namespace Mervak
{
    /// <summary>The level of an event; its one field is named after the type.</summary>
#if MERVAKLOGLIB_PUBLIC
    public
#else
    internal
#endif
    enum LogType
    {
        /// <summary>Written while any session enables the provider.</summary>
        Always = 0,
        /// <summary>Written at session level 0 or 1 and above.</summary>
        Exception = 1,
        /// <summary>Written at session level 0 or 2 and above.</summary>
        Critical = 2,
        /// <summary>Written at session level 0 or 3 and above.</summary>
        Info = 3,
        /// <summary>Written at session level 0 or 4 and above.</summary>
        Debug = 4,
    }

    /// <summary>Writes log messages as events of the provider "Mervak".</summary>
#if MERVAKLOGLIB_PUBLIC
    public
#else
    internal
#endif
    static class TraceLogger
    {
        /// <summary>
        /// Writes <paramref name="message"/> as one "Mervak" event at the level of
        /// <paramref name="logType"/>, only while a trace session enables the provider at that
        /// level. Reports nothing. Safe to call from any thread.
        /// </summary>
        /// <param name="message">
        /// May be null, which writes an empty message. Its UTF-16 code units are written
        /// unchanged, unpaired surrogates too, up to its first NUL character.
        /// </param>
        /// <param name="logType">
        /// A <see cref="LogType"/>; for any other value the library writes nothing.
        /// </param>
        public static void Write(string message, LogType logType)
        {
            NativeMethods.TraceLoggerWriteW(message, (int)logType);
        }

        private static class NativeMethods
        {
            // A string marshalled as UTF-16 is passed as its own code units,
            // and null as a null pointer, which the library writes as "".
            [DllImport("MervakLogLib", CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode,
                       ExactSpelling = true)]
            internal static extern void TraceLoggerWriteW(string message, int logType);
        }
    }
}
