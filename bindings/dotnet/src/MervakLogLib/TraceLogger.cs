using System;
using System.Diagnostics.CodeAnalysis;
using System.Runtime.InteropServices;
using System.Runtime.Versioning;

namespace Mervak
{
    /// <summary>
    /// The log type of a message: the level of the event it is written as, and the name of its one field.
    /// </summary>
    public enum LogType
    {
        /// <summary>Written while any session enables the provider.</summary>
        Always = 0,

        /// <summary>Written at session level 0, or 1 and higher.</summary>
        Exception = 1,

        /// <summary>Written at session level 0, or 2 and higher.</summary>
        Critical = 2,

        /// <summary>Written at session level 0, or 3 and higher.</summary>
        Info = 3,

        /// <summary>Written at session level 0, or 4 and higher.</summary>
        Debug = 4,
    }

    /// <summary>Writes log messages as events of the ETW provider "Mervak", through MervakLogLib.dll.</summary>
    [SupportedOSPlatform("windows")]
    public static class TraceLogger
    {
        /// <summary>
        /// Writes <paramref name="message"/> as one "Mervak" event at the level of <paramref name="logType"/>,
        /// only while a trace session enables the provider at that level. Reports nothing. Safe to call from any
        /// thread.
        /// </summary>
        /// <param name="message">
        /// The message; null writes an empty one. Its UTF-16 code units are written unchanged, unpaired surrogates
        /// too, up to its first NUL character.
        /// </param>
        /// <param name="logType">A <see cref="LogType"/>; for any other value nothing is written.</param>
        /// <exception cref="PlatformNotSupportedException">
        /// MervakLogLib.dll cannot be loaded or called in this process: it is no 64-bit Windows process (x64, ARM64),
        /// or the DLL of its architecture is missing. The message says which.
        /// </exception>
        public static void Write(string? message, LogType logType)
        {
            try
            {
                NativeMethods.TraceLoggerWriteW(message, (int)logType);
            }
            catch (Exception e) when (LoadFailure.IsLoadFailure(e))
            {
                throw LoadFailure.Explain(e);
            }
        }

        /// <summary>
        /// Whether <see cref="Write(string?, LogType)"/> may write an event of <paramref name="logType"/> now:
        /// false while no trace session enables the provider "Mervak" at its level, so that a caller can skip
        /// building a message that nobody receives. The platform answers, from a registration of the provider
        /// that this binding makes at the first call (with no callback and no events), and the DLL registers
        /// its own then too. Like the platform's own test it is conservative: it may answer true for a message
        /// a session then drops, never false for one a session would receive. Where the platform cannot answer
        /// (the registration fails), every log type counts as enabled. Safe to call from any thread; it takes
        /// no lock and allocates nothing.
        /// </summary>
        /// <param name="logType">A <see cref="LogType"/>; any other value is never written, so false.</param>
        /// <returns>
        /// False when no session enables <paramref name="logType"/>, for any other value than a
        /// <see cref="LogType"/>, and where MervakLogLib.dll cannot be loaded (a <see cref="Write(string?, LogType)"/>
        /// then says why); true otherwise. Never throws.
        /// </returns>
        public static bool IsEnabled(LogType logType) =>
            (uint)logType <= (uint)LogType.Debug && Listener.IsEnabled((byte)logType);

        /// <summary>Writes <paramref name="message"/> at <see cref="LogType.Info"/>.</summary>
        /// <param name="message">The message, as for <see cref="Write(string?, LogType)"/>.</param>
        /// <exception cref="PlatformNotSupportedException">As for <see cref="Write(string?, LogType)"/>.</exception>
        public static void Write(string? message)
        {
            Write(message, LogType.Info);
        }
    }

    internal static partial class NativeMethods
    {
        // Before the first call binds the import: where the program carries
        // a DLL per architecture, the one of this process is loaded first.
        static NativeMethods()
        {
            LoadArchitectureLibrary();
        }

        static partial void LoadArchitectureLibrary();

        // A string marshalled as UTF-16 is passed as its own code units, and
        // null as a null pointer, which the library writes as "". Only the
        // folder of this assembly, where the package puts the DLL, and
        // System32 are searched: never the current folder or PATH.
        [DllImport("MervakLogLib", CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode,
                   ExactSpelling = true)]
        [DefaultDllImportSearchPaths(DllImportSearchPath.AssemblyDirectory | DllImportSearchPath.System32)]
        [SuppressMessage("Security", "CA5393", Justification = "The DLL ships beside this assembly.")]
        internal static extern void TraceLoggerWriteW(string? message, int logType);
    }
}
