/*
 * MervakLogLib.h -- write log messages as ETW TraceLogging events.
 *
 * Each call writes at most one event of the provider "Mervak",
 * GUID {5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B}. The event is named "Mervak"
 * and has one string field, named after the log type, holding the message.
 * Trace sessions alone decide what is written: an event is written only while
 * some session has the provider enabled at the event's level or a higher one
 * (an enable level of 0 admits every level).
 *
 * Registration: the first call of either function, from any thread and with
 * any log type, registers the provider with the platform. Calls that arrive
 * on other threads while that registration runs wait for it to finish. The
 * registration lasts until the process ends or the library is unloaded. If
 * it fails, it is not retried and every later call writes nothing.
 *
 * Nothing is reported: the functions return nothing, set no error state and
 * raise no exception. A failed or refused write loses that one event.
 */
#ifndef MERVAKLOGLIB_H
#define MERVAKLOGLIB_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(MERVAKLOGLIB_BUILDING)
#define MERVAKLOGLIB_API /* exported by the module definition file */
#else
#define MERVAKLOGLIB_API __declspec(dllimport)
#endif
/* UTF-16 code unit: hosts pass L"..." strings. */
typedef wchar_t TRACELOGGER_WCHAR;
#else
#define MERVAKLOGLIB_API __attribute__((visibility("default")))
/* UTF-16 code unit. wchar_t is 32 bits here, so it is not used. */
#if defined(__cplusplus)
typedef char16_t TRACELOGGER_WCHAR;
#else
typedef uint_least16_t TRACELOGGER_WCHAR;
#endif
#endif

#if defined(__cplusplus)
extern "C" {
#endif

/*
 * Log types. The value is the ETW level of the event; the names are this
 * library's own scale, not the platform's level names. Every other value is
 * ignored: such a call writes nothing (but still registers the provider if it
 * is the first call).
 */
enum TraceLoggerLogType {
    TRACELOGGER_ALWAYS = 0,    /* field "Always": written while any session enables the provider */
    TRACELOGGER_EXCEPTION = 1, /* field "Exception": enable level 0 or >= 1 */
    TRACELOGGER_CRITICAL = 2,  /* field "Critical": enable level 0 or >= 2 */
    TRACELOGGER_INFO = 3,      /* field "Info": enable level 0 or >= 3 */
    TRACELOGGER_DEBUG = 4      /* field "Debug": enable level 0 or >= 4 */
};

/*
 * TraceLoggerWriteA
 *   Writes an 8-bit (ANSI) message as one event at the level of logType.
 *
 *   message  NUL-terminated 8-bit string, or NULL. The bytes are written as
 *            given, with their NUL, and recorded as an ANSI string, which
 *            consumers decode with a code page of their own. NULL writes an
 *            empty string. The string is read up to its NUL only when the
 *            event is written, and is not kept after the call returns.
 *   logType  0 to 4, see TraceLoggerLogType.
 *
 *   No-op cases: logType outside 0 to 4; no session enables the provider at
 *   that level (then the message is not read at all); registration failed;
 *   the event is too large for the platform (about 64 KB) and is dropped.
 *
 *   Thread safety: may be called from any number of threads at once. Takes
 *   no lock and allocates nothing; a disabled call returns after one flag
 *   test and one comparison.
 */
MERVAKLOGLIB_API void TraceLoggerWriteA(const char* message, int32_t logType);

/*
 * TraceLoggerWriteW
 *   As TraceLoggerWriteA, for a NUL-terminated UTF-16 message of 16-bit code
 *   units, written unchanged (no validation of surrogate pairs) and recorded
 *   as a Unicode string. Prefer it for text that is not plain ASCII.
 */
MERVAKLOGLIB_API void TraceLoggerWriteW(const TRACELOGGER_WCHAR* message, int32_t logType);

#if defined(__cplusplus)
}
#endif

#endif /* MERVAKLOGLIB_H */
