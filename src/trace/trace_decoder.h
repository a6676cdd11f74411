// Decoding one event record into what the viewer shows of a Mervak event.
//
// A Mervak event is one whose header names the provider GUID
// 5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B. Its shape is fixed: TraceLogging
// metadata of exactly one field, a string (in-type 1, UTF-16, or 2, 8-bit;
// another writer's may be counted, 22 or 23; out-types 35, 11 and 12 mark
// 8-bit text UTF-8) named after the log type, and a payload that is that
// string, nothing more. The metadata is
// the kExtTypeEventSchemaTl item; a record without one on the TraceLogging
// channel (11) carries traits, metadata and payload in its user data, as
// systems without provider traits deliver it (tracelogging.h). Anything
// else carrying the GUID is Undecodable, with the reason.
//
// Freestanding and bounded: no allocation, and nothing is read past
// userDataLength, an item's dataSize, or the metadata's own size. The views
// point into the record's storage.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/event_record.h"
#include "provider/catalogue.h"
#include "trace/tracelogging.h"

namespace mervak::trace {

inline constexpr Guid kMervakProviderId = provider::kProviderGuid;

enum class DecodeStatus : std::uint8_t { Mervak, OtherProvider, Undecodable };
enum class MessageEncoding : std::uint8_t { Utf16, Ansi, Utf8 };

struct MervakEvent {
    std::uint32_t processId = 0;
    std::uint32_t threadId = 0;
    std::int64_t timeStamp = 0;  // as the header has it: FILETIME ticks, UTC
    std::uint8_t level = 0;      // the event descriptor's level: the log type
    std::string_view logType;    // the field's name, UTF-8 as written: not checked
    MessageEncoding encoding = MessageEncoding::Utf16;
    // Without the NUL. Utf16: little-endian units at any alignment (an even
    // size); Ansi: bytes in the writer's ANSI code page; Utf8: bytes said
    // to be UTF-8, not checked.
    Bytes message;
};

struct DecodedRecord {
    DecodeStatus status = DecodeStatus::Undecodable;
    Error reason = nullptr;  // for Undecodable: why, static text
    MervakEvent event;       // for Mervak
};

DecodedRecord DecodeEventRecord(const EventRecord& record);

}  // namespace mervak::trace
