/*
 * mervak/listener.h -- whether a trace session listens for a log type, so
 * that a host which calls MervakLogLib directly builds no message that
 * nobody receives. Header-only, C or C++; the DLL is not involved in the
 * answer.
 *
 *   static MervakListener listener;            // zeroed: not started
 *   MervakListenerStart(&listener);            // once, before other threads ask
 *   ...
 *   if (MervakIsEnabled(&listener, TRACELOGGER_DEBUG)) {
 *       char text[64];
 *       snprintf(text, sizeof text, "queue depth %d", depth);
 *       TraceLoggerWriteA(text, TRACELOGGER_DEBUG);
 *   }
 *
 * The platform answers: a process may register a provider more than once,
 * and EventProviderEnabled answers for any of its registrations. The
 * listener is a registration of the provider Mervak with no callback and no
 * events. The host links ADVAPI32 (Windows' default libraries include it;
 * elsewhere the stand-in's libadvapi32).
 *
 * The header declares the two ADVAPI32 functions it calls itself, so a source
 * file that includes it cannot also include the platform's evntprov.h (or a
 * header that includes it): include it in a file of its own.
 */
#ifndef MERVAK_LISTENER_H
#define MERVAK_LISTENER_H

#include <stddef.h>
#include <stdint.h>

#include "../MervakLogLib.h"

#if defined(__cplusplus)
extern "C" {
#endif

/* One registration. Zeroed, it is not started, and every log type counts as
 * enabled. Only these functions touch its fields. */
typedef struct MervakListener {
    uint64_t registration; /* the platform's REGHANDLE; 0 when there is none */
    uint32_t started;      /* 1 once MervakListenerStart registered it */
} MervakListener;

/* ADVAPI32's, with the platform's signatures (ULONG and BOOLEAN as their
 * sizes; the callback is always null here):
 *   https://learn.microsoft.com/en-us/windows/win32/api/evntprov/nf-evntprov-eventregister
 *   https://learn.microsoft.com/en-us/windows/win32/api/evntprov/nf-evntprov-eventproviderenabled
 *   https://learn.microsoft.com/en-us/windows/win32/api/evntprov/nf-evntprov-eventunregister */
MERVAKLOGLIB_API uint32_t TRACELOGGER_CALL EventRegister(const void* providerId, void* enableCallback,
                                                         void* callbackContext, uint64_t* registration);
MERVAKLOGLIB_API uint8_t TRACELOGGER_CALL EventProviderEnabled(uint64_t registration, uint8_t level,
                                                               uint64_t keyword);
MERVAKLOGLIB_API uint32_t TRACELOGGER_CALL EventUnregister(uint64_t registration);

/*
 * MervakListenerStart
 *   Registers the listener, then makes the DLL register its provider too (a
 *   write with a log type outside 0 to 4, which writes nothing), so that a
 *   session already running reaches both before the host's first record.
 *   If registration fails, the listener stays not started: every log type
 *   counts as enabled, and only the saving is lost.
 *   Call it once per listener, before any thread calls MervakIsEnabled on it.
 */
static inline void MervakListenerStart(MervakListener* listener) {
    /* {5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B}, in the platform's GUID layout:
     * three little-endian integers, then eight bytes. */
    static const struct {
        uint32_t data1;
        uint16_t data2, data3;
        uint8_t data4[8];
    } mervak = {0x5E2B7C91u, 0x0D4Fu, 0x4A63u, {0xB8, 0xE5, 0x17, 0xC9, 0xF2, 0xA0, 0x4D, 0x6B}};
    uint64_t registration = 0;
    if (EventRegister(&mervak, NULL, NULL, &registration) == 0 && registration != 0) {
        listener->registration = registration;
        listener->started = 1;
    }
    TraceLoggerWriteA(NULL, -1);
}

/*
 * MervakIsEnabled
 *   Nonzero when TraceLoggerWriteA or TraceLoggerWriteW may write an event
 *   of logType now; 0 when no session enables the provider at its level, and
 *   for a logType outside 0 to 4, which is never written. A "conservative
 *   quick test", as the platform's: it may answer nonzero for a record no
 *   session keeps, never 0 for one a session would receive. A listener not
 *   started answers nonzero for every log type of 0 to 4.
 *   Thread safety: any number of threads at once, once the listener is
 *   started; it takes no lock, allocates nothing, and is one platform call.
 */
static inline int MervakIsEnabled(const MervakListener* listener, int32_t logType) {
    if (logType < TRACELOGGER_ALWAYS || logType > TRACELOGGER_DEBUG) return 0;
    /* Every event of the provider carries keyword 0. */
    return !listener->started || EventProviderEnabled(listener->registration, (uint8_t)logType, 0) != 0;
}

/*
 * MervakListenerStop
 *   Ends the listener's registration; it is then not started, as if zeroed.
 *   No thread may be in MervakIsEnabled on it. A listener not started: no-op.
 *   Hosts that keep one for the process's life need never call it.
 */
static inline void MervakListenerStop(MervakListener* listener) {
    if (listener->started) EventUnregister(listener->registration);
    listener->registration = 0;
    listener->started = 0;
}

#if defined(__cplusplus)
}
#endif

#endif /* MERVAK_LISTENER_H */
