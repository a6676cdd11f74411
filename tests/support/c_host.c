/* The public header as a plain C host sees it. */
#include "MervakLogLib.h"

void WriteFromPlainC(void) {
    static const TRACELOGGER_WCHAR wide[] = {'f', 'r', 'o', 'm', ' ', 'C', 0};
    TraceLoggerWriteA("from C", TRACELOGGER_INFO);
    TraceLoggerWriteW(wide, TRACELOGGER_DEBUG);
}
