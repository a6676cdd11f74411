// The two exports. This is their whole hot path: a disabled call tests one
// flag, selects an entry and makes one comparison; it reads no string, calls
// no platform function and allocates nothing.
#include <atomic>

#include "MervakLogLib.h"
#include "provider/provider_state.h"
#include "provider/write_path.h"

using mervak::provider::registeredOnce;
using mervak::provider::RegisterThenWrite;
using mervak::provider::StringKind;
using mervak::provider::WriteIfEnabled;

extern "C" void TRACELOGGER_CALL TraceLoggerWriteA(const char* message, int32_t logType) {
    if (registeredOnce.load(std::memory_order_acquire) == 0) [[unlikely]]
        return RegisterThenWrite(message, logType);
    WriteIfEnabled<StringKind::Ansi>(message, logType);
}

extern "C" void TRACELOGGER_CALL TraceLoggerWriteW(const TRACELOGGER_WCHAR* message, int32_t logType) {
    if (registeredOnce.load(std::memory_order_acquire) == 0) [[unlikely]]
        return RegisterThenWrite(message, logType);
    WriteIfEnabled<StringKind::Utf16>(message, logType);
}
