// The seam bound to the platform: ETW from ADVAPI32, one-time
// initialisation from KERNEL32. Each call goes straight through.
#include <windows.h>
// evntprov.h needs the types windows.h defines.
#include <evntprov.h>

#include <cstddef>

#include "platform/platform.h"
#include "platform/windows/vector_scan.h"

namespace mervak::platform {

// The seam's types are the SDK's, byte for byte.
static_assert(sizeof(Guid) == sizeof(GUID));
static_assert(offsetof(Guid, data4) == offsetof(GUID, Data4));
static_assert(sizeof(EventDescriptor) == sizeof(EVENT_DESCRIPTOR));
static_assert(offsetof(EventDescriptor, id) == offsetof(EVENT_DESCRIPTOR, Id));
static_assert(offsetof(EventDescriptor, version) == offsetof(EVENT_DESCRIPTOR, Version));
static_assert(offsetof(EventDescriptor, channel) == offsetof(EVENT_DESCRIPTOR, Channel));
static_assert(offsetof(EventDescriptor, level) == offsetof(EVENT_DESCRIPTOR, Level));
static_assert(offsetof(EventDescriptor, opcode) == offsetof(EVENT_DESCRIPTOR, Opcode));
static_assert(offsetof(EventDescriptor, task) == offsetof(EVENT_DESCRIPTOR, Task));
static_assert(offsetof(EventDescriptor, keyword) == offsetof(EVENT_DESCRIPTOR, Keyword));
static_assert(sizeof(EventDataDescriptor) == sizeof(EVENT_DATA_DESCRIPTOR));
static_assert(offsetof(EventDataDescriptor, address) == offsetof(EVENT_DATA_DESCRIPTOR, Ptr));
static_assert(offsetof(EventDataDescriptor, size) == offsetof(EVENT_DATA_DESCRIPTOR, Size));
static_assert(offsetof(EventDataDescriptor, type) == offsetof(EVENT_DATA_DESCRIPTOR, Reserved));
static_assert(sizeof(RegistrationHandle) == sizeof(REGHANDLE));
static_assert(sizeof(Status) == sizeof(ULONG));
static_assert(sizeof(OnceFlag) == sizeof(INIT_ONCE) && alignof(OnceFlag) == alignof(INIT_ONCE));
// EventProviderSetTraits (2) and the data block types are the platform's
// documented values; not every SDK (MinGW-w64's) names them yet.
static_assert(kErrorArithmeticOverflow == ERROR_ARITHMETIC_OVERFLOW);

namespace {

// A callback of exactly PENABLECALLBACK's type: the seam's callback has the
// same arguments in portable types, and calling it through a cast pointer
// would be a call through the wrong function type. The platform may pass
// any context, null too; only the registered target is followed, and it
// lies in read-only memory.
void NTAPI ForwardEnableRequest(LPCGUID sourceId, ULONG controlCode, UCHAR level, ULONGLONG matchAnyKeyword,
                                ULONGLONG matchAllKeyword, PEVENT_FILTER_DESCRIPTOR filterData,
                                PVOID callbackContext) {
    if (callbackContext == nullptr) return;
    const auto* target = static_cast<const EnableTarget*>(callbackContext);
    target->callback(reinterpret_cast<const Guid*>(sourceId), controlCode, level, matchAnyKeyword,
                     matchAllKeyword, reinterpret_cast<EventFilterDescriptor*>(filterData), target->context);
}

// The routine travels as the parameter itself, not as the address of a
// variable holding it: no code pointer is loaded from writable memory.
BOOL CALLBACK RunRoutine(PINIT_ONCE, PVOID routine, PVOID*) {
    reinterpret_cast<void (*)()>(routine)();
    return TRUE;
}

}  // namespace

Status EventRegister(const Guid* providerId, const EnableTarget* target, RegistrationHandle* handle) {
    return ::EventRegister(reinterpret_cast<LPCGUID>(providerId), ForwardEnableRequest,
                           const_cast<EnableTarget*>(target), reinterpret_cast<PREGHANDLE>(handle));
}

Status EventUnregister(RegistrationHandle handle) {
    return ::EventUnregister(handle);
}

Status EventSetInformation(RegistrationHandle handle, std::uint32_t informationClass, const void* information,
                           std::uint32_t size) {
    return ::EventSetInformation(handle, static_cast<EVENT_INFO_CLASS>(informationClass),
                                 const_cast<void*>(information), size);
}

Status EventWriteTransfer(RegistrationHandle handle, const EventDescriptor* descriptor,
                          const Guid* activityId, const Guid* relatedActivityId, std::uint32_t dataCount,
                          const EventDataDescriptor* data) {
    return ::EventWriteTransfer(
        handle, reinterpret_cast<PCEVENT_DESCRIPTOR>(descriptor), reinterpret_cast<LPCGUID>(activityId),
        reinterpret_cast<LPCGUID>(relatedActivityId), dataCount,
        reinterpret_cast<PEVENT_DATA_DESCRIPTOR>(const_cast<EventDataDescriptor*>(data)));
}

// No C runtime to call: our own vector scans.
std::size_t StringLength(const char* text) {
    return vector_scan::Length(text);
}

std::size_t Utf16Length(const void* text) {
    return vector_scan::Utf16Length(text);
}

// Waiters sleep in the platform's wait until the routine has returned.
void RunOnce(OnceFlag& once, void (*routine)()) {
    InitOnceExecuteOnce(reinterpret_cast<PINIT_ONCE>(&once), RunRoutine, reinterpret_cast<PVOID>(routine),
                        nullptr);
}

}  // namespace mervak::platform
