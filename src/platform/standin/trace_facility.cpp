#include "platform/standin/trace_facility.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace mervak::standin {
namespace {

struct EnableRequest {
    std::uint8_t level = 0;
    std::uint64_t matchAnyKeyword = 0;
    std::uint64_t matchAllKeyword = 0;
};

struct Registration {
    Guid providerId;
    platform::EnableCallbackFn callback;
    void* context;
    bool traitsSet = false;
    std::vector<std::uint8_t> traits;
};

struct SessionState {
    std::vector<std::pair<Guid, EnableRequest>> enables;
    std::vector<ReceivedEvent> events;
};

// What EventProviderEnabled answers for keyword 0 without the lock, for the
// first registrations (handles are never reused): 0 while no session enables
// the provider, else the highest level enabled plus 1 (256 for level 0,
// every level). The platform answers that question without a lock too, and
// the bridges ask it before every record.
constexpr RegistrationHandle kFirstHandle = 0x1000;
constexpr std::size_t kQuickHandles = 4096;
// Outside the facility, constant-initialised: read without its guard.
std::array<std::atomic<std::uint16_t>, kQuickHandles> quickLevels{};

struct Facility {
    // Serialises enable deliveries, so callbacks see requests in the order
    // they were made; held while callbacks run, never with `state` held.
    std::mutex delivery;
    mutable std::mutex state;
    std::map<RegistrationHandle, Registration> registrations;
    std::map<int, SessionState> sessions;
    RegistrationHandle nextHandle = kFirstHandle;
    int nextSession = 1;
    Status registerFailure = platform::kSuccess;
    Status nextRegisterFailure = platform::kSuccess;
    Status setInformationFailure = platform::kSuccess;
    std::function<void()> registerHook;
    CallCounts calls;
    std::vector<SetInformationCall> setInformationCalls;
};

// Never destroyed, as the platform outlives the process's modules: a
// library's destructor may still end its registration at exit, after the
// function-local statics are gone.
Facility& facility() {
    static Facility& instance = *new Facility;
    return instance;
}

const EnableRequest* FindEnable(const SessionState& session, const Guid& providerId) {
    for (const auto& [guid, request] : session.enables)
        if (guid == providerId) return &request;
    return nullptr;
}

// The combination of every session's request: the highest level, where 0
// counts as every level; match-any keywords OR-ed, match-all AND-ed.
std::optional<EnableRequest> CombinedRequest(const Facility& f, const Guid& providerId) {
    std::optional<EnableRequest> combined;
    for (const auto& [id, session] : f.sessions) {
        const EnableRequest* request = FindEnable(session, providerId);
        if (request == nullptr) continue;
        if (!combined) {
            combined = *request;
            continue;
        }
        if (combined->level != 0)
            combined->level = request->level == 0 ? 0 : std::max(combined->level, request->level);
        combined->matchAnyKeyword |= request->matchAnyKeyword;
        combined->matchAllKeyword &= request->matchAllKeyword;
    }
    return combined;
}

std::atomic<std::uint16_t>* QuickLevel(RegistrationHandle handle) {
    const RegistrationHandle slot = handle - kFirstHandle;
    return handle >= kFirstHandle && slot < kQuickHandles ? &quickLevels[slot] : nullptr;
}

// After any change of the provider's sessions or registrations; `state` held.
void UpdateQuickLevels(Facility& f, const Guid& providerId) {
    const std::optional<EnableRequest> request = CombinedRequest(f, providerId);
    const std::uint16_t level = !request ? 0 : request->level == 0 ? 256 : request->level + 1;
    for (const auto& [handle, registration] : f.registrations)
        if (registration.providerId == providerId)
            if (std::atomic<std::uint16_t>* quick = QuickLevel(handle)) quick->store(level);
}

struct Delivery {
    platform::EnableCallbackFn callback;
    void* context;
};

std::vector<Delivery> RegistrationsOf(const Facility& f, const Guid& providerId) {
    std::vector<Delivery> targets;
    for (const auto& [handle, registration] : f.registrations)
        if (registration.providerId == providerId && registration.callback != nullptr)
            targets.push_back({registration.callback, registration.context});
    return targets;
}

// Applies a change to the sessions, then tells every registration of the
// provider the new combined request: code 1 while any session enables it,
// code 0 when the last one has stopped.
template <typename Change>
void ChangeAndNotify(const Guid& providerId, Change change, std::optional<std::uint32_t> forcedCode = {}) {
    Facility& f = facility();
    std::lock_guard deliveryLock(f.delivery);
    std::optional<EnableRequest> request;
    std::vector<Delivery> targets;
    {
        std::lock_guard lock(f.state);
        change(f);
        UpdateQuickLevels(f, providerId);
        request = CombinedRequest(f, providerId);
        targets = RegistrationsOf(f, providerId);
    }
    const std::uint32_t code = forcedCode.value_or(request ? 1u : 0u);
    const EnableRequest shown = request.value_or(EnableRequest{});
    for (const Delivery& target : targets)
        target.callback(&providerId, code, shown.level, shown.matchAnyKeyword, shown.matchAllKeyword, nullptr,
                        target.context);
}

bool Admits(const EnableRequest& request, const EventDescriptor& event) {
    const bool levelAdmitted = event.level == 0 || request.level == 0 || event.level <= request.level;
    const bool keywordAdmitted =
        event.keyword == 0 ||
        ((request.matchAnyKeyword == 0 || (event.keyword & request.matchAnyKeyword) != 0) &&
         (event.keyword & request.matchAllKeyword) == request.matchAllKeyword);
    return levelAdmitted && keywordAdmitted;
}

void Append(std::vector<std::uint8_t>& to, const EventDataDescriptor& block) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(block.address));
    to.insert(to.end(), bytes, bytes + block.size);
}

std::optional<Guid> CopyOf(const Guid* guid) {
    return guid != nullptr ? std::optional<Guid>(*guid) : std::nullopt;
}

// 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kFileTimeOfUnixEpoch = 116444736000000000;

std::int64_t FileTimeNow() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return kFileTimeOfUnixEpoch +
           std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
               sinceEpoch)
               .count();
}

ReceivedEvent Record(const Registration& registration, const EventDescriptor& descriptor,
                     const Guid* activityId, const Guid* relatedActivityId, std::uint32_t dataCount,
                     const EventDataDescriptor* data) {
    ReceivedEvent event;
    event.providerId = registration.providerId;
    event.processId = static_cast<std::uint32_t>(getpid());
    event.threadId = CurrentThreadId();
    event.timeStamp = FileTimeNow();
    event.descriptor = descriptor;
    event.activityId = CopyOf(activityId);
    event.relatedActivityId = CopyOf(relatedActivityId);
    event.typedBlocks = registration.traitsSet;
    event.registeredTraits = registration.traits;
    for (std::uint32_t i = 0; i < dataCount; ++i) {
        const std::uint32_t type = registration.traitsSet ? data[i].type : platform::kEventData;
        if (type == platform::kProviderMetadata)
            Append(event.providerMetadata, data[i]);
        else if (type == platform::kEventMetadata)
            Append(event.eventMetadata, data[i]);
        else
            Append(event.userData, data[i]);
    }
    return event;
}

std::uint64_t AddressOf(const void* bytes) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(bytes));
}

}  // namespace

std::uint32_t CurrentThreadId() {
    static std::atomic<std::uint32_t> lastId{0};
    thread_local const std::uint32_t id = ++lastId;
    return id;
}

const platform::EventRecord* BuildEventRecord(const ReceivedEvent& event, EventRecordStorage& storage) {
    storage = EventRecordStorage{};
    platform::EventRecord& record = storage.record;
    std::uint16_t count = 0;
    bool fits = event.userData.size() <= UINT16_MAX;
    auto add = [&](std::uint16_t type, const void* bytes, std::size_t size) {
        fits = fits && size <= UINT16_MAX;
        storage.items[count++] = {0, type, 0, static_cast<std::uint16_t>(size), AddressOf(bytes)};
    };
    if (event.relatedActivityId)
        add(platform::kExtTypeRelatedActivityId, &*event.relatedActivityId, sizeof(Guid));
    if (event.typedBlocks) {
        if (!event.eventMetadata.empty())
            add(platform::kExtTypeEventSchemaTl, event.eventMetadata.data(), event.eventMetadata.size());
        const std::vector<std::uint8_t>& traits =
            event.providerMetadata.empty() ? event.registeredTraits : event.providerMetadata;
        if (!traits.empty()) add(platform::kExtTypeProvTraits, traits.data(), traits.size());
    }
    if (!fits) return nullptr;

    platform::EventHeader& header = record.eventHeader;
    header.size = static_cast<std::uint16_t>(
        std::min<std::size_t>(sizeof(platform::EventHeader) + event.userData.size(), UINT16_MAX));
    header.flags = static_cast<std::uint16_t>(platform::kHeaderFlag64BitHeader |
                                              (count != 0 ? platform::kHeaderFlagExtendedInfo : 0));
    header.threadId = event.threadId;
    header.processId = event.processId;
    header.timeStamp = event.timeStamp;
    header.providerId = event.providerId;
    header.eventDescriptor = event.descriptor;
    header.activityId = event.activityId.value_or(Guid{});
    record.extendedDataCount = count;
    record.extendedData = count != 0 ? storage.items.data() : nullptr;
    record.userDataLength = static_cast<std::uint16_t>(event.userData.size());
    record.userData = event.userData.empty() ? nullptr : event.userData.data();
    return &record;
}

Status EventRegister(const Guid* providerId, platform::EnableCallbackFn callback, void* context,
                     RegistrationHandle* handle) {
    Facility& f = facility();
    std::function<void()> hook;
    Status failure = platform::kSuccess;
    {
        std::lock_guard lock(f.state);
        ++f.calls.eventRegister;
        hook = f.registerHook;
        failure = std::exchange(f.nextRegisterFailure, platform::kSuccess);
        if (failure == platform::kSuccess) failure = f.registerFailure;
    }
    // Slow or not, a registration that fails takes its time as well.
    if (hook) hook();
    if (failure != platform::kSuccess) return failure;

    // A session that already enables the provider reaches the callback
    // inside this call, on this thread.
    std::lock_guard deliveryLock(f.delivery);
    std::optional<EnableRequest> request;
    {
        std::lock_guard lock(f.state);
        *handle = f.nextHandle++;
        f.registrations.emplace(*handle, Registration{*providerId, callback, context, false, {}});
        UpdateQuickLevels(f, *providerId);
        request = CombinedRequest(f, *providerId);
    }
    if (request && callback != nullptr)
        callback(providerId, 1, request->level, request->matchAnyKeyword, request->matchAllKeyword, nullptr,
                 context);
    return platform::kSuccess;
}

Status EventUnregister(RegistrationHandle handle) {
    Facility& f = facility();
    // Taking `delivery` waits out a callback in progress.
    std::lock_guard deliveryLock(f.delivery);
    std::lock_guard lock(f.state);
    ++f.calls.eventUnregister;
    if (std::atomic<std::uint16_t>* quick = QuickLevel(handle)) quick->store(0);
    return f.registrations.erase(handle) == 1 ? platform::kSuccess : kErrorInvalidHandle;
}

Status EventSetInformation(RegistrationHandle handle, std::uint32_t informationClass, const void* information,
                           std::uint32_t size) {
    Facility& f = facility();
    std::lock_guard lock(f.state);
    ++f.calls.eventSetInformation;
    const auto* bytes = static_cast<const std::uint8_t*>(information);
    f.setInformationCalls.push_back({handle, informationClass, {bytes, bytes + size}});
    if (f.setInformationFailure != platform::kSuccess) return f.setInformationFailure;
    auto found = f.registrations.find(handle);
    if (found == f.registrations.end()) return kErrorInvalidHandle;
    if (informationClass != platform::kEventProviderSetTraits) return kErrorNotSupported;
    found->second.traitsSet = true;
    found->second.traits.assign(bytes, bytes + size);
    return platform::kSuccess;
}

Status EventWriteTransfer(RegistrationHandle handle, const EventDescriptor* descriptor,
                          const Guid* activityId, const Guid* relatedActivityId, std::uint32_t dataCount,
                          const EventDataDescriptor* data) {
    Facility& f = facility();
    std::lock_guard lock(f.state);
    ++f.calls.eventWriteTransfer;
    auto found = f.registrations.find(handle);
    if (found == f.registrations.end()) return kErrorInvalidHandle;
    const Registration& registration = found->second;

    std::vector<SessionState*> recipients;
    for (auto& [id, session] : f.sessions) {
        const EnableRequest* request = FindEnable(session, registration.providerId);
        if (request != nullptr && Admits(*request, *descriptor)) recipients.push_back(&session);
    }
    if (recipients.empty()) return platform::kSuccess;

    std::uint64_t totalBytes = 0;
    for (std::uint32_t i = 0; i < dataCount; ++i) totalBytes += data[i].size;
    if (totalBytes > kMaxEventDataBytes) return platform::kErrorArithmeticOverflow;

    const ReceivedEvent event =
        Record(registration, *descriptor, activityId, relatedActivityId, dataCount, data);
    for (SessionState* session : recipients) session->events.push_back(event);
    return platform::kSuccess;
}

bool EventProviderEnabled(RegistrationHandle handle, std::uint8_t level, std::uint64_t keyword) {
    if (const std::atomic<std::uint16_t>* quick = QuickLevel(handle); quick != nullptr && keyword == 0) {
        const std::uint16_t enabled = quick->load();
        return enabled != 0 && (level == 0 || level < enabled);
    }
    Facility& f = facility();
    std::lock_guard lock(f.state);
    auto found = f.registrations.find(handle);
    if (found == f.registrations.end()) return false;
    const EventDescriptor event{0, 0, 0, level, 0, 0, keyword};
    for (const auto& [id, session] : f.sessions) {
        const EnableRequest* request = FindEnable(session, found->second.providerId);
        if (request != nullptr && Admits(*request, event)) return true;
    }
    return false;
}

Session::Session() {
    Facility& f = facility();
    std::lock_guard lock(f.state);
    id_ = f.nextSession++;
    f.sessions[id_];
}

Session::~Session() {
    std::vector<Guid> enabled;
    {
        std::lock_guard lock(facility().state);
        for (const auto& [guid, request] : facility().sessions[id_].enables) enabled.push_back(guid);
    }
    for (const Guid& guid : enabled) DisableProvider(guid);
    std::lock_guard lock(facility().state);
    facility().sessions.erase(id_);
}

void Session::EnableProvider(const Guid& providerId, std::uint8_t level, std::uint64_t matchAnyKeyword,
                             std::uint64_t matchAllKeyword) {
    ChangeAndNotify(providerId, [&](Facility& f) {
        auto& enables = f.sessions[id_].enables;
        const EnableRequest request{level, matchAnyKeyword, matchAllKeyword};
        for (auto& [guid, existing] : enables)
            if (guid == providerId) {
                existing = request;
                return;
            }
        enables.emplace_back(providerId, request);
    });
}

void Session::DisableProvider(const Guid& providerId) {
    ChangeAndNotify(providerId, [&](Facility& f) {
        std::erase_if(f.sessions[id_].enables, [&](const auto& entry) { return entry.first == providerId; });
    });
}

std::vector<ReceivedEvent> Session::Events() const {
    std::lock_guard lock(facility().state);
    return facility().sessions[id_].events;
}

std::vector<ReceivedEvent> Session::TakeEvents() {
    std::lock_guard lock(facility().state);
    return std::exchange(facility().sessions[id_].events, {});
}

void SendCaptureState(const Guid& providerId) {
    ChangeAndNotify(
        providerId, [](Facility&) {}, 2u);
}

void FailEventRegister(Status status) {
    std::lock_guard lock(facility().state);
    facility().registerFailure = status;
}

void FailNextEventRegister(Status status) {
    std::lock_guard lock(facility().state);
    facility().nextRegisterFailure = status;
}

void FailEventSetInformation(Status status) {
    std::lock_guard lock(facility().state);
    facility().setInformationFailure = status;
}

void SetRegisterHook(std::function<void()> hook) {
    std::lock_guard lock(facility().state);
    facility().registerHook = std::move(hook);
}

CallCounts Calls() {
    std::lock_guard lock(facility().state);
    return facility().calls;
}

std::vector<SetInformationCall> SetInformationCalls() {
    std::lock_guard lock(facility().state);
    return facility().setInformationCalls;
}

int RegistrationCount(const Guid& providerId) {
    std::lock_guard lock(facility().state);
    return static_cast<int>(RegistrationsOf(facility(), providerId).size());
}

RegisteredCallback RegisteredCallbackOf(const Guid& providerId) {
    std::lock_guard lock(facility().state);
    const std::vector<Delivery> targets = RegistrationsOf(facility(), providerId);
    if (targets.empty()) return {};
    return {targets.back().callback, targets.back().context};
}

}  // namespace mervak::standin
