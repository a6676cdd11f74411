#include "provider/write_path.h"

#include <cstdint>

#include "platform/platform.h"
#include "provider/payload.h"
#include "provider/provider_state.h"

namespace mervak::provider {
namespace {

std::uint64_t AddressOf(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

template <typename CharT>
void Write(const CharT* message, const EventRecord& record) {
    static constexpr CharT kEmptyString[1] = {};
    const CharT* payload = message != nullptr ? message : kEmptyString;
    const std::size_t codeUnits = CodeUnitsBeforeNul(payload);
    // Tested here and returned from at once: PayloadSize's own test then
    // folds away, and no sentinel size is compared (three instructions fewer
    // than testing PayloadSize's result).
    if (!PayloadFits(codeUnits, sizeof(CharT))) return;
    const std::uint32_t payloadSize = PayloadSize(codeUnits, sizeof(CharT));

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
        {AddressOf(providerTraits.bytes), providerTraits.size, platform::kProviderMetadata},
        {AddressOf(record.Metadata()), record.MetadataSize(), platform::kEventMetadata},
        {AddressOf(payload), payloadSize, platform::kEventData},
    };
    platform::EventWriteTransfer(providerState.registrationHandle, &descriptor, nullptr, nullptr, 3, blocks);
}

}  // namespace

void WriteStringEvent(const char* message, const EventRecord& record) {
    Write(message, record);
}

void WriteStringEvent(const TRACELOGGER_WCHAR* message, const EventRecord& record) {
    Write(message, record);
}

void RegisterThenWrite(const char* message, LogType logType) {
    RegisterOnce();
    WriteIfEnabled<StringKind::Ansi>(message, logType);
}

void RegisterThenWrite(const TRACELOGGER_WCHAR* message, LogType logType) {
    RegisterOnce();
    WriteIfEnabled<StringKind::Utf16>(message, logType);
}

}  // namespace mervak::provider
