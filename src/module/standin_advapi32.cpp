// libadvapi32.so: the three registration calls of the platform, under its
// names and with its signatures, over the stand-in trace facility. A binding
// that holds a registration of its own, to ask whether a session listens,
// binds these by name as it binds ADVAPI32's on Windows: .NET's
// DllImport("advapi32") finds this file on Linux, and so does a C host
// linked with -ladvapi32. cmake/advapi32.map exports these three alone.
//   https://learn.microsoft.com/en-us/windows/win32/api/evntprov/nf-evntprov-eventregister
//   https://learn.microsoft.com/en-us/windows/win32/api/evntprov/nf-evntprov-eventunregister
//   https://learn.microsoft.com/en-us/windows/win32/api/evntprov/nf-evntprov-eventproviderenabled
#include <cstdint>

#include "platform/standin/trace_facility.h"

using mervak::platform::EnableCallbackFn;
using mervak::platform::Guid;
using mervak::platform::RegistrationHandle;

// ULONG EventRegister(LPCGUID, PENABLECALLBACK, PVOID, PREGHANDLE): the
// callback may be null; the handle is 0 when registration fails.
extern "C" std::uint32_t EventRegister(const Guid* providerId, EnableCallbackFn callback, void* context,
                                       RegistrationHandle* handle) {
    if (providerId == nullptr || handle == nullptr) return 87;  // ERROR_INVALID_PARAMETER
    *handle = 0;
    return mervak::standin::EventRegister(providerId, callback, context, handle);
}

// ULONG EventUnregister(REGHANDLE).
extern "C" std::uint32_t EventUnregister(RegistrationHandle handle) {
    return mervak::standin::EventUnregister(handle);
}

// BOOLEAN EventProviderEnabled(REGHANDLE, UCHAR, ULONGLONG): FALSE only when
// no session enables the provider for that level and keyword; FALSE for a
// null handle.
extern "C" std::uint8_t EventProviderEnabled(RegistrationHandle handle, std::uint8_t level,
                                             std::uint64_t keyword) {
    return mervak::standin::EventProviderEnabled(handle, level, keyword) ? 1 : 0;
}
