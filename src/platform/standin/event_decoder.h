// The consumer side of the stand-in: decodes a received event as a trace
// consumer shows it, from the published TraceLogging encoding alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/standin/trace_facility.h"
#include "viewer/tracelogging.h"

namespace mervak::standin {

// In-types this decoder reads values of; others are reported unsupported.
using viewer::kInTypeAnsiString;
using viewer::kInTypeUnicodeString;

struct DecodedField {
    std::string name;
    std::uint8_t inType = 0;  // without its flag bits
    std::optional<std::uint8_t> outType;
    std::optional<std::uint32_t> fieldTag;
    bool supported = false;       // value decoded
    std::string ansiValue;        // in-type 2, the bytes up to the NUL
    std::u16string unicodeValue;  // in-type 1, the code units up to the NUL
};

struct DecodedEvent {
    std::string providerName;
    std::string eventName;
    std::uint8_t level = 0;
    std::uint32_t eventTags = 0;
    std::vector<DecodedField> fields;
};

struct DecodeResult {
    std::optional<DecodedEvent> event;
    std::string error;  // why there is no event: malformed or missing metadata
};

DecodeResult Decode(const ReceivedEvent& received);

// One line, as a consumer shows it: provider, event, level, fields.
std::string Describe(const DecodedEvent& event);

// UTF-16 to UTF-8 for display; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);

}  // namespace mervak::standin
