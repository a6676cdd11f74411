// MinGW has no gettid(), which the stand-in trace facility records each
// event's thread with; in the programs that run under Wine it is the
// platform's own thread id.
#pragma once

#include <windows.h>

inline DWORD gettid() {
    return GetCurrentThreadId();
}
