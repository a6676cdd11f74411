// The platform seam: the only ETW primitives the provider uses, with the
// platform's own layouts. One file per platform implements them:
//   windows/etw_advapi32.cpp  forwards to ADVAPI32 (and proves the layouts
//                             against the SDK's types);
//   standin/etw_standin.cpp   forwards to our in-process stand-in facility.
// Nothing else in the product knows which side it is linked against.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mervak::platform {

using Status = std::uint32_t;  // a Win32 error code
inline constexpr Status kSuccess = 0;
inline constexpr Status kErrorArithmeticOverflow = 534;  // event too large

using RegistrationHandle = std::uint64_t;

// The platform's GUID layout: three little-endian integers, then 8 bytes.
struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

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

// PENABLECALLBACK, the x64 calling convention. controlCode: 0 disable,
// 1 enable, 2 capture state; other values may come.
using EnableCallbackFn = void (*)(const Guid* sourceId, std::uint32_t controlCode, std::uint8_t level,
                                  std::uint64_t matchAnyKeyword, std::uint64_t matchAllKeyword,
                                  EventFilterDescriptor* filterData, void* context);

// Registers a provider. On success fills *handle and returns kSuccess. The
// platform may call callback(context) before this returns, on this thread,
// and later at any moment on threads of its own until EventUnregister.
Status EventRegister(const Guid* providerId, EnableCallbackFn callback, void* context,
                     RegistrationHandle* handle);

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

}  // namespace mervak::platform
