// The write path shared by both exports. Only WriteIfEnabled is inline: the
// first call's registration and the writing of an event are defined apart,
// so that a disabled call runs in a frameless leaf of a few instructions.
#pragma once

#include <cstdint>

#include "MervakLogLib.h"
#include "provider/catalogue.h"
#include "provider/provider_state.h"

namespace mervak::provider {

// Writes one event with the record's descriptor values and three data
// blocks, the message handed over in place. A null message is written as
// an empty string; one too long for the platform's 32-bit size is dropped.
// The message comes first, where the exports receive it, so that reaching
// here moves nothing but the record.
void WriteStringEvent(const char* message, const EventRecord& record);
void WriteStringEvent(const TRACELOGGER_WCHAR* message, const EventRecord& record);

// The disabled test compares the level bound with the log type itself,
// since every record's level is its log type (proved in the catalogue); the
// record is selected only to write.
template <StringKind kind, typename CharT>
void WriteIfEnabled(const CharT* message, LogType logType) {
    const auto level = static_cast<std::uint32_t>(logType);
    if (level >= kLogTypeCount || !IsLevelEnabled(providerState, level)) return;
    WriteStringEvent(message, EventRecordsOf(kind)[level]);
}

// A call that finds registration not yet done: registers (or waits for the
// registration under way), then goes on as every call does.
void RegisterThenWrite(const char* message, LogType logType);
void RegisterThenWrite(const TRACELOGGER_WCHAR* message, LogType logType);

}  // namespace mervak::provider
