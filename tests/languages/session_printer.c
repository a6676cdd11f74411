/*
 * Preloaded (LD_PRELOAD) into a sample program of another language that
 * writes through the Linux library: opens a stand-in session at level 0
 * before the program runs, and as the program exits prints each event the
 * session received, one line each: "LEVEL FIELD TEXT".
 */
#include <stdio.h>

#include "platform/standin/standin_sessions.h"

static MervakStandinSession* session;

__attribute__((constructor)) static void StartSession(void) {
    session = MervakStandinStartSession("5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B", 0, 0, 0);
}

__attribute__((destructor)) static void PrintEvents(void) {
    MervakStandinEvents* events = MervakStandinTakeEvents(session);
    for (uint32_t index = 0; index < MervakStandinEventCount(events); ++index) {
        const MervakStandinEvent* event = MervakStandinEventAt(events, index);
        if (event->decodeError != NULL) {
            printf("undecodable: %s\n", event->decodeError);
        } else {
            for (uint32_t field = 0; field < event->fieldCount; ++field) {
                printf("%u %s %s\n", event->level, event->fields[field].name, event->fields[field].value);
            }
        }
    }
    fflush(stdout);
    MervakStandinFreeEvents(events);
    MervakStandinStopSession(session);
}
