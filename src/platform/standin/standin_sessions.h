/*
 * standin_sessions.h -- trace sessions of the stand-in trace facility, as a
 * C API, for tests in any language (Python's ctypes, .NET's DllImport) that
 * write through the Linux library and check what a session received.
 *
 * Exported by the stand-in library (libmervak_standin.so), the one the Linux
 * MervakLogLib loads. It is a test facility: no DLL contains it.
 *
 * Thread safety: every function may be called from any number of threads at
 * once, on the same session too, while others write events. A session must
 * not be used once MervakStandinStopSession has begun on it, nor an event
 * list once MervakStandinFreeEvents has. Out of memory, a call aborts.
 */
#ifndef MERVAK_STANDIN_SESSIONS_H
#define MERVAK_STANDIN_SESSIONS_H

#include <stdint.h>

#define MERVAK_STANDIN_API __attribute__((visibility("default")))

#if defined(__cplusplus)
extern "C" {
#endif

typedef struct MervakStandinSession MervakStandinSession;
typedef struct MervakStandinEvents MervakStandinEvents;

/* One field of an event, as the consumer-side decoder shows it. */
typedef struct MervakStandinField {
    const char* name; /* UTF-8, NUL-terminated */
    uint32_t inType;  /* without its flag bits: 1 UTF-16 string, 2 8-bit string */
    uint32_t decoded; /* 1 when value holds the field's value; 0 for other in-types */
    /* NUL-terminated; "" when not decoded. A UTF-16 string converted to
     * UTF-8, each unpaired surrogate shown as U+FFFD; an 8-bit string's bytes
     * unchanged, in whatever code page they were written. */
    const char* value;
} MervakStandinField;

/* One event a session received. */
typedef struct MervakStandinEvent {
    /* NULL when the event decoded; otherwise why not, and the names are ""
     * and there are no fields. */
    const char* decodeError;
    const char* providerName; /* UTF-8, NUL-terminated */
    const char* eventName;    /* UTF-8, NUL-terminated */
    uint32_t level;           /* the event descriptor's level */
    uint32_t fieldCount;
    const MervakStandinField* fields;
    /* The event's data blocks as written, concatenated (no metadata): a
     * UTF-16 string's code units exactly as the writer passed them. */
    const uint8_t* payload;
    uint32_t payloadSize;
} MervakStandinEvent;

/*
 * Starts a session that enables one provider at a level (0: every level) and
 * keyword masks, as a trace controller does; the provider's registrations
 * hear of it at once. providerId is the GUID in registry form,
 * "5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B", with or without braces, in either
 * case. Returns NULL when providerId is NULL or malformed.
 */
MERVAK_STANDIN_API MervakStandinSession* MervakStandinStartSession(const char* providerId, uint8_t level,
                                                                   uint64_t matchAnyKeyword,
                                                                   uint64_t matchAllKeyword);

/* Stops the session and frees it; events not taken are discarded. NULL: no-op. */
MERVAK_STANDIN_API void MervakStandinStopSession(MervakStandinSession* session);

/*
 * Takes the events the session has received since it started or since the
 * last take, oldest first, decoded; the session keeps none of them. The list
 * is the caller's until MervakStandinFreeEvents, and never changes. Returns
 * NULL when session is NULL.
 */
MERVAK_STANDIN_API MervakStandinEvents* MervakStandinTakeEvents(MervakStandinSession* session);

/* The number of events in the list; 0 for NULL. */
MERVAK_STANDIN_API uint32_t MervakStandinEventCount(const MervakStandinEvents* events);

/* The event at index, valid until the list is freed; NULL past the end. */
MERVAK_STANDIN_API const MervakStandinEvent* MervakStandinEventAt(const MervakStandinEvents* events,
                                                                  uint32_t index);

/* Frees a list that MervakStandinTakeEvents returned. NULL: no-op. */
MERVAK_STANDIN_API void MervakStandinFreeEvents(MervakStandinEvents* events);

/*
 * Makes the process's next registration of any provider fail with status (a
 * Win32 error code; 0 lets it succeed); later ones succeed. For a binding's
 * test of a listener that cannot register: the binding registers its own
 * before the library's.
 */
MERVAK_STANDIN_API void MervakStandinFailNextRegister(uint32_t status);

#if defined(__cplusplus)
}
#endif

#endif /* MERVAK_STANDIN_SESSIONS_H */
