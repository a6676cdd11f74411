// The two exports. The hot path is TraceLoggerWrite below: a disabled call
// tests one flag, selects an entry and makes one comparison; it reads no
// string and calls no platform function. Nothing is allocated on any path.
#include <atomic>
#include <string>
#include <thread>

#include "MervakLogLib.h"
#include "platform/etw.h"
#include "provider/catalogue.h"
#include "provider/payload.h"
#include "provider/provider_state.h"

namespace mervak::provider {
namespace {

// Set once the first registration attempt has finished, whatever its outcome.
std::atomic<bool> registeredOnce{false};
// Taken by the one thread that makes that attempt.
std::atomic_flag registrationClaimed;

void RegisterOnce() {
    if (!registrationClaimed.test_and_set(std::memory_order_acquire)) {
        RegisterProvider();
        registeredOnce.store(true, std::memory_order_release);
        return;
    }
    // Another thread is registering. No call may go on before it has
    // finished (an enable may arrive inside it); it takes microseconds, so
    // yield rather than block. A lock or a thread-safe static would pull a
    // threads runtime and its exception machinery into the DLL.
    while (!registeredOnce.load(std::memory_order_acquire)) std::this_thread::yield();
}

std::uint64_t AddressOf(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

template <typename CharT>
void WriteStringEvent(const EventRecord& record, const CharT* message) {
    static constexpr CharT kEmptyString[1] = {};
    const CharT* payload = message != nullptr ? message : kEmptyString;
    const std::optional<std::uint32_t> payloadSize =
        PayloadSize(std::char_traits<CharT>::length(payload), sizeof(CharT));
    if (!payloadSize) return;

    const platform::EventDescriptor descriptor = {
        .id = 0,
        .version = 0,
        .channel = record.Channel(),
        .level = record.Level(),
        .opcode = record.Opcode(),
        .task = 0,
        .keyword = record.Keyword(),
    };
    const platform::EventDataDescriptor blocks[3] = {
        {AddressOf(providerState.traits.bytes), providerState.traits.size, platform::kProviderMetadata},
        {AddressOf(record.Metadata()), record.MetadataSize(), platform::kEventMetadata},
        {AddressOf(payload), *payloadSize, platform::kEventData},
    };
    platform::EventWriteTransfer(providerState.registrationHandle, &descriptor, nullptr, nullptr, 3, blocks);
}

template <StringKind kind, typename CharT>
void TraceLoggerWrite(const CharT* message, LogType logType) {
    if (!registeredOnce.load(std::memory_order_acquire)) [[unlikely]]
        RegisterOnce();
    const EventRecord* record = FindEventRecord(kind, logType);
    if (record == nullptr || !IsLevelEnabled(providerState, record->Level())) return;
    WriteStringEvent(*record, message);
}

}  // namespace
}  // namespace mervak::provider

extern "C" void TraceLoggerWriteA(const char* message, int32_t logType) {
    mervak::provider::TraceLoggerWrite<mervak::provider::StringKind::Ansi>(message, logType);
}

extern "C" void TraceLoggerWriteW(const TRACELOGGER_WCHAR* message, int32_t logType) {
    mervak::provider::TraceLoggerWrite<mervak::provider::StringKind::Utf16>(message, logType);
}
