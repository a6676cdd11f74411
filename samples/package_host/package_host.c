/* The program of a CMake host project: one message, then the line that says
   it ran to its end. */
#include <stdio.h>

#include "MervakLogLib.h"

int main(void) {
    TraceLoggerWriteW(L"Hello from a CMake project", TRACELOGGER_INFO);

    puts("Logged to provider Mervak {5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B}.");
    return 0;
}
