// The write path shared by both exports. Only WriteIfEnabled is inline: the
// first call's registration and the writing of an event are defined apart,
// so that a disabled call runs in a frameless leaf of a few instructions.
#pragma once

#include "MervakLogLib.h"
#include "provider/catalogue.h"
#include "provider/provider_state.h"

namespace mervak::provider {

// Writes one event with the record's descriptor values and three data
// blocks, the message handed over in place. A null message is written as
// an empty string; one too long for the platform's 32-bit size is dropped.
void WriteStringEvent(const EventRecord& record, const char* message);
void WriteStringEvent(const EventRecord& record, const TRACELOGGER_WCHAR* message);

template <StringKind kind, typename CharT>
void WriteIfEnabled(const CharT* message, LogType logType) {
    const EventRecord* record = FindEventRecord(kind, logType);
    if (record == nullptr || !IsLevelEnabled(providerState, record->Level())) return;
    WriteStringEvent(*record, message);
}

// A call that finds registration not yet done: registers (or waits for the
// registration under way), then goes on as every call does.
void RegisterThenWrite(const char* message, LogType logType);
void RegisterThenWrite(const TRACELOGGER_WCHAR* message, LogType logType);

}  // namespace mervak::provider
