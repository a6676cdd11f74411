// The stand-in trace facility: an in-process model of the platform's event
// tracing, for builds that have no platform of their own and for tests.
//
// Platform side: the four ETW calls of platform/platform.h, with the platform's
// contracts. Controller side: sessions that enable providers and keep what
// they receive, capture-state requests, fault injection and call counts.
//
// It is a test double, not a product: one mutex guards it, events are
// copied into the sessions as the platform copies them into its buffers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_record.h"
#include "platform/platform.h"

namespace mervak::standin {

using platform::EventDataDescriptor;
using platform::EventDescriptor;
using platform::Guid;
using platform::RegistrationHandle;
using platform::Status;

inline constexpr Status kErrorInvalidHandle = 6;
inline constexpr Status kErrorNotSupported = 50;

using platform::kMaxEventBytes;
inline constexpr std::uint32_t kEventHeaderBytes = 80;
inline constexpr std::uint32_t kMaxEventDataBytes = kMaxEventBytes - kEventHeaderBytes;

// ---- Platform side --------------------------------------------------------
Status EventRegister(const Guid* providerId, platform::EnableCallbackFn callback, void* context,
                     RegistrationHandle* handle);
Status EventUnregister(RegistrationHandle handle);
Status EventSetInformation(RegistrationHandle handle, std::uint32_t informationClass, const void* information,
                           std::uint32_t size);
Status EventWriteTransfer(RegistrationHandle handle, const EventDescriptor* descriptor,
                          const Guid* activityId, const Guid* relatedActivityId, std::uint32_t dataCount,
                          const EventDataDescriptor* data);
// Whether some session enables the registration's provider for an event of
// this level and keyword: exactly what EventWriteTransfer would record, so
// never false for an event a session wants. False for an unknown handle.
bool EventProviderEnabled(RegistrationHandle handle, std::uint8_t level, std::uint64_t keyword);

// ---- Consumer side --------------------------------------------------------
// One event as a session recorded it. Once the provider has set traits, the
// blocks are sorted by their type words; before that every block is data.
struct ReceivedEvent {
    Guid providerId{};
    std::uint32_t processId = 0;  // of the writer, when it wrote
    std::uint32_t threadId = 0;   // CurrentThreadId() of the writer
    std::int64_t timeStamp = 0;   // FILETIME: 100 ns ticks since 1601, UTC
    EventDescriptor descriptor{};
    std::optional<Guid> activityId;  // empty when the writer passed null
    std::optional<Guid> relatedActivityId;
    bool typedBlocks = false;
    std::vector<std::uint8_t> providerMetadata;
    std::vector<std::uint8_t> eventMetadata;
    std::vector<std::uint8_t> userData;
    std::vector<std::uint8_t> registeredTraits;  // what EventSetInformation set
};

// The stand-in's id of the calling thread: threads are numbered from 1 in
// the order they first ask, on every platform the stand-in runs on.
std::uint32_t CurrentThreadId();

// The record a consumer of the platform is handed for an event, as a
// real-time session delivers it: the header, and the extended items
//   kExtTypeRelatedActivityId  when the writer passed one;
//   kExtTypeEventSchemaTl      the event metadata, once traits are set;
//   kExtTypeProvTraits         the provider metadata block, else the traits
//                              that were set;
// and the user data. Before traits are set every block is user data and
// there is no metadata item, as the platform does it.
struct EventRecordStorage {
    platform::EventRecord record{};
    std::array<platform::EventHeaderExtendedDataItem, 3> items{};
};
// The record points into `event` and `storage`, which must outlive it
// unchanged. Null when a part does not fit the record's 16-bit lengths.
const platform::EventRecord* BuildEventRecord(const ReceivedEvent& event, EventRecordStorage& storage);

// A trace session. Enabling and disabling reach the providers' callbacks at
// once, on the calling thread. Destroying a session stops it.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void EnableProvider(const Guid& providerId, std::uint8_t level, std::uint64_t matchAnyKeyword = 0,
                        std::uint64_t matchAllKeyword = 0);
    void DisableProvider(const Guid& providerId);
    std::vector<ReceivedEvent> Events() const;
    // The events received so far; the session keeps none of them.
    std::vector<ReceivedEvent> TakeEvents();

private:
    int id_;
};

// Sends control code 2 (capture state) with the current combined request to
// every registration of the provider.
void SendCaptureState(const Guid& providerId);

// ---- Fault injection and observation ----------------------------------------
// Later calls fail with this status; kSuccess restores normal behaviour.
void FailEventRegister(Status status);
// Only the next EventRegister fails with this status.
void FailNextEventRegister(Status status);
void FailEventSetInformation(Status status);
// Runs inside every EventRegister, before the registration exists or fails:
// lets a test make registration slow or change sessions meanwhile.
void SetRegisterHook(std::function<void()> hook);

struct CallCounts {
    int eventRegister = 0;
    int eventUnregister = 0;
    int eventSetInformation = 0;
    int eventWriteTransfer = 0;
};
CallCounts Calls();

struct SetInformationCall {
    RegistrationHandle handle;
    std::uint32_t informationClass;
    std::vector<std::uint8_t> information;
};
std::vector<SetInformationCall> SetInformationCalls();

int RegistrationCount(const Guid& providerId);

// The callback and context that the provider's newest registration handed
// EventRegister, so that a test can call it as the platform may: with any
// control code, level or context. Empty while the provider has none.
struct RegisteredCallback {
    platform::EnableCallbackFn callback = nullptr;
    void* context = nullptr;
};
RegisteredCallback RegisteredCallbackOf(const Guid& providerId);

}  // namespace mervak::standin
