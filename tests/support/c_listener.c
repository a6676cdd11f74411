/* mervak/listener.h compiled as C, as a C host includes it. */
#include "mervak/listener.h"

int ListenerAnswersFromPlainC(int32_t logType);

int ListenerAnswersFromPlainC(int32_t logType) {
    MervakListener listener = {0, 0};
    MervakListenerStart(&listener);
    const int enabled = MervakIsEnabled(&listener, logType);
    MervakListenerStop(&listener);
    return enabled;
}
