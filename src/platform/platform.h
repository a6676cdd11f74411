// The platform seam: the only platform primitives the provider uses (four
// ETW calls, one-time initialisation and the length of a string), with the
// platform's own layouts.
// Each platform's side implements them:
//   windows/windows_platform.cpp  ADVAPI32 and KERNEL32 (and proves the
//                                 layouts against the SDK's types), and
//                                 vector scans for lengths (vector_scan.h);
//   standin/standin_platform.cpp  our in-process stand-in trace facility,
//                                 and POSIX for the one-time initialisation;
//   standin/string_length.cpp     the C library's lengths, shared with the
//                                 other seams of the build machine's tests.
// Nothing else in the product knows which side it is linked against, and
// nothing here depends on the product.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mervak::platform {

using Status = std::uint32_t;  // a Win32 error code
inline constexpr Status kSuccess = 0;
inline constexpr Status kErrorArithmeticOverflow = 534;  // event too large

// The platform's limit: an event, with its header, fits in 64 KB
// (https://learn.microsoft.com/en-us/windows/win32/api/evntprov/nf-evntprov-eventwritetransfer).
inline constexpr std::uint32_t kMaxEventBytes = 64 * 1024;

using RegistrationHandle = std::uint64_t;

// The platform's GUID layout: three little-endian integers, then 8 bytes.
struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

constexpr bool operator==(const Guid& a, const Guid& b) {
    for (unsigned i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3;
}

// EVENT_DESCRIPTOR.
struct EventDescriptor {
    std::uint16_t id;
    std::uint8_t version;
    std::uint8_t channel;
    std::uint8_t level;
    std::uint8_t opcode;
    std::uint16_t task;
    std::uint64_t keyword;
};
static_assert(sizeof(EventDescriptor) == 16);
static_assert(offsetof(EventDescriptor, channel) == 3);
static_assert(offsetof(EventDescriptor, keyword) == 8);

// EVENT_DATA_DESCRIPTOR: the address is carried as a 64-bit integer.
struct EventDataDescriptor {
    std::uint64_t address;
    std::uint32_t size;
    std::uint32_t type;  // one of DataBlockType; honoured once traits are set
};
static_assert(sizeof(EventDataDescriptor) == 16);
static_assert(offsetof(EventDataDescriptor, size) == 8);
static_assert(offsetof(EventDataDescriptor, type) == 12);

enum DataBlockType : std::uint32_t {
    kEventData = 0,
    kEventMetadata = 1,
    kProviderMetadata = 2,
};

// EVENT_INFO_CLASS value for provider traits.
inline constexpr std::uint32_t kEventProviderSetTraits = 2;

// EVENT_FILTER_DESCRIPTOR; the provider never looks inside.
struct EventFilterDescriptor;

// The provider's enable callback, with the arguments of the platform's.
// controlCode: 0 disable, 1 enable, 2 capture state; other values may come.
using EnableCallbackFn = void (*)(const Guid* sourceId, std::uint32_t controlCode, std::uint8_t level,
                                  std::uint64_t matchAnyKeyword, std::uint64_t matchAllKeyword,
                                  EventFilterDescriptor* filterData, void* context);

// What a registration's enable requests reach: the callback and the context
// it is called with. Kept together in static storage, so that each side can
// hand the platform a callback of the platform's own type that forwards here.
struct EnableTarget {
    EnableCallbackFn callback;
    void* context;
};

// Registers a provider. On success fills *handle and returns kSuccess. The
// platform may call target->callback(target->context) before this returns,
// on this thread, and later at any moment on threads of its own until
// EventUnregister. *target must outlive the registration.
Status EventRegister(const Guid* providerId, const EnableTarget* target, RegistrationHandle* handle);

// Ends a registration. When it returns, no callback of it is running or will
// run again.
Status EventUnregister(RegistrationHandle handle);

// Sets provider information; the provider uses kEventProviderSetTraits
// only. Until traits are set, data block types are treated as kEventData.
Status EventSetInformation(RegistrationHandle handle, std::uint32_t informationClass, const void* information,
                           std::uint32_t size);

// Writes one event made of the concatenated data blocks. Returns kSuccess
// when no session records it, kErrorArithmeticOverflow when it exceeds the
// platform's event size limit.
Status EventWriteTransfer(RegistrationHandle handle, const EventDescriptor* descriptor,
                          const Guid* activityId, const Guid* relatedActivityId, std::uint32_t dataCount,
                          const EventDataDescriptor* data);

// Code units before the first NUL, as the C runtime's strlen counts bytes
// and wcslen 16-bit code units. 16-bit text is passed by the address of its
// first byte, which may be odd: no char16_t can be there. The text may be
// read in aligned blocks that reach before its start and past its NUL, as C
// runtimes' strlen reads it: never into a page that holds no byte of it, so
// that this can neither fault nor have any effect.
std::size_t StringLength(const char* text);
std::size_t Utf16Length(const void* text);

// Storage for one-time initialisation: zero before the first RunOnce, as
// static storage starts. Its size is the platform's INIT_ONCE, one pointer.
struct OnceFlag {
    void* state = nullptr;
};

// Calls routine exactly once per flag in the process's life. A thread that
// arrives while routine runs on another sleeps until it has returned (no
// spinning); every later call returns at once. routine must not call
// RunOnce on the same flag, and cannot fail.
void RunOnce(OnceFlag& once, void (*routine)());

}  // namespace mervak::platform
