using System;
using System.Diagnostics.CodeAnalysis;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Runtime.Versioning;

namespace Mervak
{
    // The binding's own registration of the provider "Mervak", made once, at
    // the first question: no enable callback (the platform must never call
    // into a runtime that may be ending) and no events, only the platform's
    // answer to whether a session listens. A process may register a provider
    // more than once, and EventProviderEnabled answers for any registration.
    //   https://learn.microsoft.com/en-us/windows/win32/api/evntprov/nf-evntprov-eventregister
    //   https://learn.microsoft.com/en-us/windows/win32/api/evntprov/nf-evntprov-eventproviderenabled
    [SupportedOSPlatform("windows")]
    internal static class Listener
    {
        // A log type outside 0 to 4: the DLL registers its provider and writes nothing.
        private const int NoLogType = -1;

        // Without a registration: every log type is enabled (a listener that
        // cannot register fails open), or none is, where the DLL itself
        // cannot be used. Neither is a handle the platform gives out.
        private const ulong FailOpen = 0;
        private const ulong Unusable = ulong.MaxValue;

        private static readonly ulong Registration = Start();

        // Every Mervak event carries keyword 0.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal static bool IsEnabled(byte level) => Registration switch
        {
            FailOpen => true,
            Unusable => false,
            _ => Ask(level),
        };

        // A method of its own: the JIT binds an import called without the GC
        // transition when it compiles the caller, so this is compiled only
        // once there is a registration to ask about.
        [MethodImpl(MethodImplOptions.NoInlining)]
        private static bool Ask(byte level) => ListenerMethods.EventProviderEnabled(Registration, level, 0) != 0;

        // The listener first, then the DLL's own registration, so that a
        // session already running reaches the DLL before its first record.
        private static ulong Start()
        {
            ulong registration = Register();
            if (LibraryLoads())
            {
                return registration;
            }

            if (registration != FailOpen)
            {
                _ = ListenerMethods.EventUnregister(registration);
            }

            return Unusable;
        }

        private static ulong Register()
        {
            try
            {
                Guid mervak = new("5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B");
                if (ListenerMethods.EventRegister(ref mervak, IntPtr.Zero, IntPtr.Zero, out ulong registration) != 0)
                {
                    return FailOpen;
                }

                // Binds the import now: a platform without it fails open here, not at a record.
                _ = ListenerMethods.EventProviderEnabled(registration, 0, 0);
                return registration;
            }
            catch (Exception e) when (e is DllNotFoundException or EntryPointNotFoundException or BadImageFormatException)
            {
                return FailOpen;
            }
        }

        private static bool LibraryLoads()
        {
            try
            {
                NativeMethods.TraceLoggerWriteW(null, NoLogType);
                return true;
            }
            catch (Exception e) when (LoadFailure.IsLoadFailure(e) || e is TypeInitializationException)
            {
                return false;
            }
        }
    }

    internal static class ListenerMethods
    {
        [DllImport("advapi32", ExactSpelling = true)]
        [DefaultDllImportSearchPaths(DllImportSearchPath.System32)]
        internal static extern uint EventRegister(ref Guid providerId, IntPtr enableCallback, IntPtr callbackContext,
                                                  out ulong registration);

        [DllImport("advapi32", ExactSpelling = true)]
        [DefaultDllImportSearchPaths(DllImportSearchPath.System32)]
        internal static extern uint EventUnregister(ulong registration);

        // Blittable, short and lock-free: on .NET 8 and later called without
        // the GC transition, which would cost more than the call itself.
        [DllImport("advapi32", ExactSpelling = true)]
        [DefaultDllImportSearchPaths(DllImportSearchPath.System32)]
#if NET8_0_OR_GREATER
        [SuppressGCTransition]
#endif
        internal static extern byte EventProviderEnabled(ulong registration, byte level, ulong keyword);
    }
}
