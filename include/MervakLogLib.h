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
 * The first call of either function registers the provider; if that fails,
 * it is not retried and no call writes anything. Nothing is reported.
 *
 * The DLL carries no C or C++ runtime: loading it runs nothing of its own,
 * and it keeps no threads, files, settings or buffers. It imports only
 * ADVAPI32's ETW functions and KERNEL32's one-time initialisation.
 */
#ifndef MERVAKLOGLIB_H
#define MERVAKLOGLIB_H

#include <stdint.h>

#if defined(_WIN32)
#include <stddef.h> /* wchar_t, in C */
#if defined(MERVAKLOGLIB_BUILDING)
#define MERVAKLOGLIB_API /* exported by the module definition file */
#else
#define MERVAKLOGLIB_API __declspec(dllimport)
#endif
/* The exports' calling convention, spelled out: hosts built with another
 * default (/Gv, /Gz) still call them as they are defined. */
#define TRACELOGGER_CALL __cdecl
/* UTF-16 code unit: hosts pass L"..." strings. */
typedef wchar_t TRACELOGGER_WCHAR;
#else
#define MERVAKLOGLIB_API __attribute__((visibility("default")))
#define TRACELOGGER_CALL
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
 *   Writes an 8-bit (ANSI) message as one "Mervak" event at the level of
 *   logType, with one field named after the log type.
 *
 *   message  NUL-terminated 8-bit string, or NULL for an empty message. Its
 *            bytes are written unchanged, with their NUL, and recorded as an
 *            ANSI string, which consumers decode with a code page of their
 *            own. It is read only when the event is written, up to its NUL,
 *            and not kept after the call returns. As a C runtime's strlen,
 *            the DLL measures it in aligned 16-byte blocks, four at a time
 *            in aligned 64-byte lines, so it may also read bytes just
 *            before the message that share its first byte's 16-byte block,
 *            and up to 63 bytes past its NUL that share the NUL's 64-byte
 *            line: they are never on another page, so the read cannot
 *            fault, and nothing is done with them.
 *   logType  0 to 4, see TraceLoggerLogType.
 *
 *   Writes nothing when: logType is outside 0 to 4; no session enables the
 *   provider at that level (the message is then not read at all); the
 *   registration failed; the event is larger than the platform accepts
 *   (about 64 KB) or the platform refuses it.
 *
 *   Reports nothing: no return value, no error state, no exception.
 *
 *   Registration: the first call of either function registers the provider,
 *   whatever its log type. The registration lasts until the process ends,
 *   or until the library is freed (FreeLibrary), which ends it.
 *
 *   Thread safety: may be called from any number of threads at once, with
 *   TraceLoggerWriteW too. Calls that arrive while the first call registers
 *   sleep until it has finished (the platform's one-time initialisation;
 *   they do not spin); after that no call takes a lock or allocates, and a
 *   disabled call returns after a flag test and two comparisons, without
 *   reading the message.
 */
MERVAKLOGLIB_API void TRACELOGGER_CALL TraceLoggerWriteA(const char* message, int32_t logType);

/*
 * TraceLoggerWriteW
 *   Writes a UTF-16 message as one "Mervak" event at the level of logType,
 *   with one field named after the log type.
 *
 *   message  NUL-terminated string of 16-bit UTF-16 code units (L"..." on
 *            Windows), or NULL for an empty message. The code units are
 *            written unchanged, with their NUL (unpaired surrogates too),
 *            and recorded as a Unicode string: prefer this function for
 *            text that is not plain ASCII. It is read only when the event is
 *            written, up to its NUL (in aligned blocks and lines, as for
 *            TraceLoggerWriteA), and not kept after the call returns. It
 *            need not be 2-byte aligned; at an odd address it is read a
 *            code unit at a time, from its first byte to its NUL's last.
 *   logType  0 to 4, see TraceLoggerLogType.
 *
 *   Writes nothing, reports nothing, registers and may be called from any
 *   thread exactly as TraceLoggerWriteA.
 */
MERVAKLOGLIB_API void TRACELOGGER_CALL TraceLoggerWriteW(const TRACELOGGER_WCHAR* message, int32_t logType);

/*
 * The two functions' types, for hosts that resolve them at run time:
 *   PTRACELOGGERWRITEA write =
 *       (PTRACELOGGERWRITEA)GetProcAddress(module, "TraceLoggerWriteA");
 */
typedef void(TRACELOGGER_CALL* PTRACELOGGERWRITEA)(const char* message, int32_t logType);
typedef void(TRACELOGGER_CALL* PTRACELOGGERWRITEW)(const TRACELOGGER_WCHAR* message, int32_t logType);

#if defined(__cplusplus)
}
#endif

#endif /* MERVAKLOGLIB_H */
