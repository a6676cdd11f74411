/* The stand-in's session API as a plain C test sees it. */
#include "MervakLogLib.h"
#include "platform/standin/standin_sessions.h"

/* The level of the one event a session at level 2 takes of two writes, or -1. */
int LevelTakenFromPlainC(void) {
    MervakStandinSession* session =
        MervakStandinStartSession("{5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B}", 2, 0, 0);
    MervakStandinEvents* events;
    int level = -1;
    TraceLoggerWriteA("kept", TRACELOGGER_CRITICAL);
    TraceLoggerWriteA("above the session's level", TRACELOGGER_INFO);
    events = MervakStandinTakeEvents(session);
    if (MervakStandinEventCount(events) == 1) level = (int)MervakStandinEventAt(events, 0)->level;
    MervakStandinFreeEvents(events);
    MervakStandinStopSession(session);
    return level;
}
