#include "viewer_shipped/advapi32_standins.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "pe_loader/program.h"
#include "pe_loader/win_abi.h"
#include "platform/standin/standin_consumer.h"
#include "platform/trace_consumer.h"

namespace mervak::test::shipped {
namespace {

using platform::ConsumerCallbacks;
using platform::SessionLosses;

std::mutex callsLock;
TraceCalls calls;

template <typename Record>
void Note(std::vector<Record> TraceCalls::*list, Record record) {
    std::lock_guard lock(callsLock);
    (calls.*list).push_back(std::move(record));
}

std::u16string TextAt(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// A name inside a properties block: a NUL-terminated string at `offset`
// that ends within the block's `size` bytes; empty when it does not.
std::optional<std::u16string> NameInBlock(const EventTraceProperties* block, std::uint32_t size,
                                          std::uint32_t offset) {
    if (offset < sizeof(EventTraceProperties) || offset >= size || offset % 2 != 0) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block);
    std::u16string name;
    for (std::uint32_t at = offset; at + 1 < size; at += 2) {
        char16_t unit;
        std::memcpy(&unit, bytes + at, sizeof unit);
        if (unit == 0) return name;
        name.push_back(unit);
    }
    return std::nullopt;
}

// Writes the name back at the block's offset, as the platform does, when
// it fits.
void WriteName(EventTraceProperties* block, std::uint32_t offset, const std::u16string& name) {
    const std::size_t bytes = (name.size() + 1) * sizeof(char16_t);
    if (offset < sizeof(EventTraceProperties) || offset > block->wnode.bufferSize ||
        bytes > block->wnode.bufferSize - offset)
        return;
    std::memcpy(reinterpret_cast<std::uint8_t*>(block) + offset, name.c_str(), bytes);
}

// A block the platform can write back into: the documented structure, and
// room for the logger name at its offset.
bool UsableBlock(const EventTraceProperties* block) {
    return block != nullptr && block->wnode.bufferSize >= sizeof(EventTraceProperties) &&
           block->loggerNameOffset >= sizeof(EventTraceProperties) &&
           block->loggerNameOffset < block->wnode.bufferSize;
}

void ReportLosses(EventTraceProperties* block, const SessionLosses& losses) {
    block->eventsLost = losses.eventsLost;
    block->realTimeBuffersLost = losses.buffersLost;
    block->logBuffersLost = 0;
}

MERVAK_WINAPI std::uint32_t StartTraceWShim(std::uint64_t* session, const char16_t* name,
                                            EventTraceProperties* properties) {
    StartTraceCall call;
    call.name = TextAt(name);
    if (properties != nullptr) {
        call.properties = *properties;
        call.blockSize = properties->wnode.bufferSize;
    }
    const auto finish = [&](std::uint32_t status) {
        call.status = status;
        Note(&TraceCalls::starts, call);
        return status;
    };
    if (session == nullptr || name == nullptr || properties == nullptr) return finish(kErrorInvalidParameter);
    if (!UsableBlock(properties) ||
        (properties->wnode.bufferSize - properties->loggerNameOffset) / 2 <= call.name.size())
        return finish(kErrorBadLength);
    if ((properties->wnode.flags & kWnodeFlagTracedGuid) == 0) return finish(kErrorInvalidParameter);
    const bool saves = (properties->logFileMode & kEventTraceFileModeSequential) != 0;
    if (saves) {
        const std::optional<std::u16string> file =
            NameInBlock(properties, properties->wnode.bufferSize, properties->logFileNameOffset);
        if (!file || file->empty()) return finish(kErrorBadLength);
        call.logFileName = *file;
    }
    if ((properties->logFileMode & kEventTraceRealTimeMode) == 0) return finish(kErrorInvalidParameter);
    // Buffers of the size asked for (KB; 0 leaves the choice to the
    // platform), which lose any event they cannot hold.
    if (properties->bufferSize != 0) standin::consumer::SetSessionBufferKilobytes(properties->bufferSize);
    platform::SessionHandle handle = 0;
    const std::uint32_t status =
        platform::StartSession(call.name.c_str(), saves ? call.logFileName.c_str() : nullptr, &handle);
    if (status == kErrorSuccess) {
        *session = handle;
        WriteName(properties, properties->loggerNameOffset, call.name);
    }
    return finish(status);
}

MERVAK_WINAPI std::uint32_t EnableTraceEx2Shim(std::uint64_t session, const Guid* providerId,
                                               std::uint32_t controlCode, std::uint8_t level,
                                               std::uint64_t matchAnyKeyword, std::uint64_t matchAllKeyword,
                                               std::uint32_t timeout,
                                               const EnableTraceParameters* parameters) {
    EnableTraceCall call;
    call.session = session;
    call.providerId = providerId != nullptr ? *providerId : Guid{};
    call.controlCode = controlCode;
    call.level = level;
    call.matchAnyKeyword = matchAnyKeyword;
    call.matchAllKeyword = matchAllKeyword;
    call.timeout = timeout;
    const auto finish = [&](std::uint32_t status) {
        call.status = status;
        Note(&TraceCalls::enables, call);
        return status;
    };
    if (providerId == nullptr || controlCode != kEventControlCodeEnableProvider)
        return finish(kErrorInvalidParameter);
    // Filters are read and recorded; the session applies none.
    if (parameters != nullptr) {
        call.parameters = *parameters;
        if (parameters->version != kEnableTraceParametersVersion2) return finish(kErrorInvalidParameter);
        if (parameters->filterDescCount != 0 && parameters->enableFilterDesc == nullptr)
            return finish(kErrorInvalidParameter);
        for (std::uint32_t i = 0; i < parameters->filterDescCount; ++i) {
            const EventFilterDescriptor& descriptor = parameters->enableFilterDesc[i];
            FilterDescriptor filter{descriptor.type, {}};
            if (descriptor.type == kEventFilterTypePid) {
                const std::uint32_t count = descriptor.size / sizeof(std::uint32_t);
                if (descriptor.size % sizeof(std::uint32_t) != 0 || count == 0 ||
                    count > kMaxEventFilterPidCount || descriptor.ptr == 0) {
                    call.filters.push_back(filter);
                    return finish(kErrorInvalidParameter);
                }
                const auto* listed = reinterpret_cast<const std::uint32_t*>(descriptor.ptr);
                filter.pids.assign(listed, listed + count);
            }
            call.filters.push_back(filter);
        }
    }
    return finish(platform::EnableProvider(session, *providerId, level));
}

MERVAK_WINAPI std::uint32_t ControlTraceWShim(std::uint64_t session, const char16_t* name,
                                              EventTraceProperties* properties, std::uint32_t code) {
    ControlTraceCall call;
    call.session = session;
    call.name = TextAt(name);
    call.code = code;
    if (properties != nullptr) {
        call.blockSize = properties->wnode.bufferSize;
        call.loggerNameOffset = properties->loggerNameOffset;
    }
    const auto finish = [&](std::uint32_t status) {
        call.status = status;
        Note(&TraceCalls::controls, call);
        return status;
    };
    // The viewer names its sessions; control by handle alone is not modelled.
    if (name == nullptr || !UsableBlock(properties)) return finish(kErrorInvalidParameter);
    SessionLosses losses;
    std::uint32_t status = kErrorInvalidParameter;
    if (code == kEventTraceControlQuery) status = platform::QuerySession(name, &losses);
    if (code == kEventTraceControlStop) status = platform::StopSession(name, &losses);
    if (status == kErrorSuccess) {
        ReportLosses(properties, losses);
        WriteName(properties, properties->loggerNameOffset, call.name);
    }
    return finish(status);
}

// With fewer blocks than sessions: the blocks filled, ERROR_MORE_DATA, and
// the count of sessions
// (https://learn.microsoft.com/en-us/windows/win32/api/evntrace/nf-evntrace-queryalltracesw).
// More blocks than the most sessions a system may run are refused.
MERVAK_WINAPI std::uint32_t QueryAllTracesWShim(EventTraceProperties** blocks, std::uint32_t count,
                                                std::uint32_t* sessionCount) {
    Note(&TraceCalls::queryAllTracesCounts, count);
    if (blocks == nullptr || sessionCount == nullptr || count == 0 || count > kMaxLoggers)
        return kErrorInvalidParameter;
    for (std::uint32_t i = 0; i < count; ++i)
        if (!UsableBlock(blocks[i])) return kErrorInvalidParameter;
    const std::vector<std::u16string> running = standin::consumer::RunningSessions();
    const auto found = static_cast<std::uint32_t>(running.size());
    for (std::uint32_t i = 0; i < found && i < count; ++i) {
        WriteName(blocks[i], blocks[i]->loggerNameOffset, running[i]);
        ReportLosses(blocks[i], {});
    }
    *sessionCount = found;
    return found > count ? kErrorMoreData : kErrorSuccess;
}

// ---- Consumers --------------------------------------------------------------------
struct Consumer {
    EventTraceLogfileW* logFile;
    ConsumerCallbacks callbacks;
};

std::mutex consumersLock;
std::map<std::uint64_t, std::unique_ptr<Consumer>> consumers;

void DeliverEvent(const platform::EventRecord& event, void* context) {
    const auto* consumer = static_cast<const Consumer*>(context);
    platform::EventRecord record = event;
    record.userContext = consumer->logFile->context;
    const platform::EventHeader& header = record.eventHeader;
    Note(&TraceCalls::delivered, DeliveredRecord{header.processId, header.threadId, header.timeStamp,
                                                 header.providerId, header.eventDescriptor.level});
    pe::CallProgram(consumer->logFile->eventRecordCallback, &record);
}

bool DeliverBuffer(void* context) {
    const auto* consumer = static_cast<const Consumer*>(context);
    {
        std::lock_guard lock(callsLock);
        ++calls.buffersDelivered;
    }
    ++consumer->logFile->buffersRead;
    const BufferCallbackFn callback = consumer->logFile->bufferCallback;
    // The callback is handed a structure that describes the buffer, whose
    // Context the platform does not promise
    // (https://learn.microsoft.com/en-us/windows/win32/api/evntrace/nc-evntrace-pevent_trace_buffer_callbackw):
    // a copy without it.
    EventTraceLogfileW handed = *consumer->logFile;
    handed.context = nullptr;
    return callback == nullptr || pe::CallProgram(callback, &handed) != 0;
}

MERVAK_WINAPI std::uint64_t OpenTraceWShim(EventTraceLogfileW* logFile) {
    OpenTraceCall call;
    const auto fail = [&](std::uint32_t error) {
        call.error = error;
        Note(&TraceCalls::opens, call);
        pe::SetLastError(error);
        return kInvalidProcessTraceHandle;
    };
    if (logFile == nullptr) return fail(kErrorInvalidParameter);
    call.loggerName = TextAt(logFile->loggerName);
    call.logFileName = TextAt(logFile->logFileName);
    call.processTraceMode = logFile->processTraceMode;
    call.eventRecordCallback = logFile->eventRecordCallback != nullptr;
    call.bufferCallback = logFile->bufferCallback != nullptr;
    // Only EVENT_RECORD delivery is modelled: the older EVENT_TRACE callback
    // shares the slot.
    if ((logFile->processTraceMode & kProcessTraceModeEventRecord) == 0 ||
        logFile->eventRecordCallback == nullptr)
        return fail(kErrorInvalidParameter);
    const bool realTime = (logFile->processTraceMode & kProcessTraceModeRealTime) != 0;
    if (realTime ? logFile->loggerName == nullptr : logFile->logFileName == nullptr)
        return fail(kErrorBadPathname);
    auto consumer = std::make_unique<Consumer>(Consumer{logFile, {DeliverEvent, DeliverBuffer, nullptr}});
    consumer->callbacks.context = consumer.get();
    platform::ConsumerHandle handle = 0;
    std::uint32_t status;
    if (realTime) {
        status = platform::OpenRealTime(logFile->loggerName, &consumer->callbacks, &handle);
    } else {
        SessionLosses losses;
        status = platform::OpenCapture(logFile->logFileName, &consumer->callbacks, &handle, &losses);
        if (status == kErrorSuccess) {
            logFile->logfileHeader.eventsLost = losses.eventsLost;
            logFile->logfileHeader.buffersLost = losses.buffersLost;
        }
    }
    if (status != kErrorSuccess) return fail(status);
    Note(&TraceCalls::opens, call);
    std::lock_guard lock(consumersLock);
    consumers[handle] = std::move(consumer);
    return handle;
}

MERVAK_WINAPI std::uint32_t ProcessTraceShim(const std::uint64_t* handles, std::uint32_t count,
                                             const FileTime*, const FileTime*) {
    // The viewer reads one trace at a time; merging several is not modelled.
    const std::uint32_t status =
        handles == nullptr || count != 1 ? kErrorInvalidParameter : platform::ProcessEvents(handles[0]);
    Note(&TraceCalls::processTraceResults, status);
    return status;
}

MERVAK_WINAPI std::uint32_t CloseTraceShim(std::uint64_t handle) {
    {
        std::lock_guard lock(callsLock);
        ++calls.closeTraces;
    }
    std::lock_guard lock(consumersLock);
    if (consumers.erase(handle) == 0) return kErrorInvalidHandle;
    platform::CloseConsumer(handle);
    return kErrorSuccess;
}

const pe::LoadedImage::ImportBinding kBindings[] = {
    {"ADVAPI32.dll", "StartTraceW", pe::AddressOf(&StartTraceWShim)},
    {"ADVAPI32.dll", "EnableTraceEx2", pe::AddressOf(&EnableTraceEx2Shim)},
    {"ADVAPI32.dll", "ControlTraceW", pe::AddressOf(&ControlTraceWShim)},
    {"ADVAPI32.dll", "QueryAllTracesW", pe::AddressOf(&QueryAllTracesWShim)},
    {"ADVAPI32.dll", "OpenTraceW", pe::AddressOf(&OpenTraceWShim)},
    {"ADVAPI32.dll", "ProcessTrace", pe::AddressOf(&ProcessTraceShim)},
    {"ADVAPI32.dll", "CloseTrace", pe::AddressOf(&CloseTraceShim)},
};

}  // namespace

void ResetTraceCalls() {
    std::lock_guard lock(callsLock);
    calls = {};
}

TraceCalls RecordedTraceCalls() {
    std::lock_guard lock(callsLock);
    return calls;
}

std::span<const pe::LoadedImage::ImportBinding> Advapi32Standins() {
    return kBindings;
}

}  // namespace mervak::test::shipped
