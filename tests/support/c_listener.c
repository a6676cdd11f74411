/* mervak/listener.h compiled as C, as a C host includes it. The region
 * between the markers is the example docs/c-cpp.md shows. */
#include "mervak/listener.h"

#include <stdio.h>

int ListenerAnswersFromPlainC(int32_t logType);
void LogQueueDepthFromPlainC(int depth);

/* sample-begin: listener */
static MervakListener listener; /* zeroed: not started, every log type enabled */

static void LogQueueDepth(int depth) {
    if (MervakIsEnabled(&listener, TRACELOGGER_DEBUG)) { /* otherwise no text is made */
        char text[64];
        snprintf(text, sizeof text, "queue depth %d", depth);
        TraceLoggerWriteA(text, TRACELOGGER_DEBUG);
    }
}
/* sample-end: listener */

int ListenerAnswersFromPlainC(int32_t logType) {
    MervakListenerStart(&listener);
    const int enabled = MervakIsEnabled(&listener, logType);
    MervakListenerStop(&listener);
    return enabled;
}

void LogQueueDepthFromPlainC(int depth) {
    MervakListenerStart(&listener);
    LogQueueDepth(depth);
    MervakListenerStop(&listener);
}
