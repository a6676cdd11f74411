// Reading the published TraceLogging encoding out of an event record: the
// one reader behind the viewer's decoder and the stand-in's consumer.
//
//   provider traits = u16 size, UTF-8 name NUL, (u16 size, u8 type, data)*
//   event metadata  = u16 size, tag chain, UTF-8 name NUL, field*
//   field           = UTF-8 name NUL, u8 inType
//                     [u8 outType            if inType & 0x80]
//                     [tag chain             if outType & 0x80]
//                     [u16 count             if inType & 0x60 == 0x20 (constant-count array)]
//                     [u16 size, size bytes  if inType & 0x60 == 0x60 (custom: type info)]
//   tag chain       = bytes up to and with the first whose high bit is clear;
//                     the first four give 7 bits each of a 28-bit tag, high
//                     bits first (0x12 alone is 0x02400000), the rest are
//                     reserved and skipped.
//   Both sizes count from their own first byte, and bound what is read.
//   inType & 0x1F is the type; 1 is a NUL-terminated UTF-16 string, 2 a
//   NUL-terminated 8-bit string, 22 and 23 the same as a u16 byte count and
//   that many bytes, no NUL (the counted strings writers are told to
//   prefer); out-types 35 (UTF-8), 11 (XML) and 12 (JSON) mark 8-bit text as
//   UTF-8. The payload holds the values in field order.
// TraceLoggingProvider.h (Windows SDK), "How to encode metadata";
// https://learn.microsoft.com/en-us/windows/win32/api/traceloggingprovider/nf-traceloggingprovider-traceloggingeventtag;
// the in- and out-types as decoders name them (COUNTEDSTRING 22,
// COUNTEDANSISTRING 23; XML 11, JSON 12, UTF8 35):
// https://learn.microsoft.com/en-us/windows/win32/api/tdh/ne-tdh-_tdh_in_type,
// https://learn.microsoft.com/en-us/windows/win32/api/tdh/ne-tdh-_tdh_out_type
//
// Without provider traits set (Windows 8, and 8.1 without its TraceLogging
// update), the platform ignores the data descriptors' types and delivers
// traits, metadata and payload concatenated as user data, with no metadata
// item: SplitInlineMetadata reads them back.
// https://learn.microsoft.com/en-us/windows/win32/api/evntprov/ne-evntprov-event_info_class
// https://learn.microsoft.com/en-us/windows/win32/api/evntprov/ns-evntprov-event_data_descriptor
//
// Freestanding: nothing here allocates or needs a runtime. Every reader is
// bounded by the lengths it is handed and never reads past them. Errors are
// short static strings; nullptr means success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/event_record.h"
#include "trace/in_types.h"

namespace mervak::trace {

using platform::EventHeader;
using platform::EventHeaderExtendedDataItem;
using platform::EventRecord;
using platform::Guid;
using platform::kExtTypeEventSchemaTl;
using platform::kExtTypeProvTraits;

using Bytes = std::span<const std::uint8_t>;
using Error = const char*;  // static text, or nullptr when all went well

inline constexpr std::uint8_t kArrayNone = 0x00;
inline constexpr std::uint8_t kArrayConstantCount = 0x20;
inline constexpr std::uint8_t kCustomField = 0x60;  // in the array bits: a custom serializer's field

// Out-types that make an 8-bit string UTF-8: XML and JSON imply it.
inline constexpr std::uint8_t kOutTypeXml = 11;
inline constexpr std::uint8_t kOutTypeJson = 12;
inline constexpr std::uint8_t kOutTypeUtf8 = 35;

// The event descriptor's channel of TraceLogging events.
inline constexpr std::uint8_t kChannelTraceLogging = 11;

struct FieldSchema {
    std::string_view name;    // UTF-8, as written: not checked
    std::uint8_t inType = 0;  // without its flag bits
    // inType & 0x60: kArrayNone, kArrayConstantCount, 0x40 (counted in the
    // payload) or kCustomField.
    std::uint8_t arrayKind = 0;
    bool hasOutType = false;
    std::uint8_t outType = 0;  // without its chain bit
    bool hasTag = false;
    std::uint32_t tag = 0;            // 28 bits
    std::uint16_t constantCount = 0;  // for kArrayConstantCount
    Bytes typeInfo;                   // for kCustomField: its schema, not read
};

// A single string, NUL-terminated or counted: the only fields whose values
// this reads.
constexpr bool IsStringField(const FieldSchema& field) {
    return field.arrayKind == kArrayNone &&
           (field.inType == kInTypeUnicodeString || field.inType == kInTypeAnsiString ||
            field.inType == kInTypeCountedString || field.inType == kInTypeCountedAnsiString);
}

// An 8-bit string whose out-type says it is UTF-8.
constexpr bool IsUtf8(const FieldSchema& field) {
    return IsEightBitString(field.inType) && field.hasOutType &&
           (field.outType == kOutTypeUtf8 || field.outType == kOutTypeXml || field.outType == kOutTypeJson);
}

struct EventSchema {
    std::uint32_t tags = 0;  // 28 bits
    std::string_view name;
    Bytes fields;  // the field records after the name, for FieldReader
};

// The bytes of an extended item, or an empty span with *found false when the
// record has none of that type (or the item's bytes are not there).
Bytes ExtendedItem(const EventRecord& record, std::uint16_t extType, bool* found);

// The record's user data, bounded by userDataLength; false when a length
// is given without the bytes.
bool UserData(const EventRecord& record, Bytes& out);

// item: starting at the metadata's own u16 size.
Error ReadEventSchema(Bytes item, EventSchema& out);

// User data that carries the event's traits and metadata before its payload.
struct InlineMetadata {
    Bytes traits;    // from their u16 size, as ReadProviderName takes them
    Bytes metadata;  // from its u16 size, as ReadEventSchema takes it
    Bytes payload;
};
// Each size checked against what is left: short or inconsistent is an error.
Error SplitInlineMetadata(Bytes userData, InlineMetadata& out);

// traits: starting at their own u16 size.
Error ReadProviderName(Bytes traits, std::string_view& name);

class FieldReader {
public:
    explicit FieldReader(Bytes fields) : fields_(fields) {}

    bool AtEnd() const { return position_ == fields_.size(); }
    Error Next(FieldSchema& field);

private:
    Bytes fields_;
    std::size_t position_ = 0;
};

// Reads one string value at *offset of the payload (any in-type that
// IsStringField takes) and moves *offset past it. value: the string's bytes,
// without a NUL or a count; a UTF-16 string's are little-endian units, at
// whatever alignment, and a counted one's byte count must be even.
Error ReadStringValue(Bytes payload, std::uint8_t inType, std::size_t& offset, Bytes& value);

}  // namespace mervak::trace
