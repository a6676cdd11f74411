// The provider's constant description: its identity and the ten event
// records, laid out as one TraceLogging metadata region in read-only data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace mervak::provider {

// The signed 32-bit log type the exports take; 0 to 4 is the ETW level.
using LogType = std::int32_t;
inline constexpr std::size_t kLogTypeCount = 5;

enum class StringKind : std::size_t { Ansi = 0, Utf16 = 1 };

inline constexpr std::string_view kProviderName = "Mervak";
inline constexpr platform::Guid kProviderGuid = {
    0x5E2B7C91, 0x0D4F, 0x4A63, {0xB8, 0xE5, 0x17, 0xC9, 0xF2, 0xA0, 0x4D, 0x6B}};

inline constexpr std::uint8_t kTraceLoggingChannel = 11;
inline constexpr std::uint8_t kInTypeUnicodeString = 1;
inline constexpr std::uint8_t kInTypeAnsiString = 2;

inline constexpr std::array<std::string_view, kLogTypeCount> kFieldNames = {"Always", "Exception", "Critical",
                                                                            "Info", "Debug"};

// Byte grammar of the region (all integers little-endian; strings are UTF-8
// with their NUL):
//
//   region         = header utf16Record{levels 4..0} ansiRecord{levels 4..0}
//                    providerRecord u8:1
//   header         = "ETW0" u16:16 u8:0(version) u8:1(flags)
//                    u64:0xBB8A052B88040E86
//   eventRecord    = u8:6 u8:11(channel) u8:level u8:0(opcode) u64:0(keyword)
//                    eventMetadata
//   eventMetadata  = u16:size u8:0(tags) "Mervak" fieldName u8:inType
//                    (size counts from its own first byte to the in-type)
//   providerRecord = u8:4 guid[16] traits
//   traits         = u16:9 "Mervak"   (size counts from its own first byte)
//
// Only the records are used, each through a reference into the region; the
// header and the end byte let tools find and walk the region in the image.
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kEventRecordPrefixSize = 12;  // type .. keyword
inline constexpr std::size_t kGuidSize = 16;

constexpr std::size_t EventMetadataSize(std::string_view fieldName) {
    return 2 + 1 + (kProviderName.size() + 1) + (fieldName.size() + 1) + 1;
}
constexpr std::size_t TraitsSize() {
    return 2 + kProviderName.size() + 1;
}

// Records of one string kind, levels 4 down to 0.
constexpr std::size_t RecordGroupSize() {
    std::size_t size = 0;
    for (std::string_view name : kFieldNames) size += kEventRecordPrefixSize + EventMetadataSize(name);
    return size;
}
constexpr std::size_t EventRecordOffset(StringKind kind, LogType logType) {
    std::size_t offset = kHeaderSize + (kind == StringKind::Ansi ? RecordGroupSize() : 0);
    for (std::size_t level = kLogTypeCount - 1; level > static_cast<std::size_t>(logType); --level)
        offset += kEventRecordPrefixSize + EventMetadataSize(kFieldNames[level]);
    return offset;
}
inline constexpr std::size_t kProviderRecordOffset = kHeaderSize + 2 * RecordGroupSize();
inline constexpr std::size_t kGuidOffset = kProviderRecordOffset + 1;
inline constexpr std::size_t kTraitsOffset = kGuidOffset + kGuidSize;
inline constexpr std::size_t kEndByteOffset = kTraitsOffset + TraitsSize();
inline constexpr std::size_t kMetadataRegionSize = kEndByteOffset + 1;

using MetadataRegion = std::array<std::uint8_t, kMetadataRegionSize>;

class ByteWriter {
public:
    constexpr explicit ByteWriter(MetadataRegion& out) : out_(out) {}

    constexpr void U8(std::uint8_t value) { out_[position_++] = value; }
    constexpr void U16(std::uint16_t value) {
        U8(static_cast<std::uint8_t>(value));
        U8(static_cast<std::uint8_t>(value >> 8));
    }
    constexpr void U32(std::uint32_t value) {
        U16(static_cast<std::uint16_t>(value));
        U16(static_cast<std::uint16_t>(value >> 16));
    }
    constexpr void U64(std::uint64_t value) {
        U32(static_cast<std::uint32_t>(value));
        U32(static_cast<std::uint32_t>(value >> 32));
    }
    constexpr void Chars(std::string_view text) {
        for (char c : text) U8(static_cast<std::uint8_t>(c));
    }
    constexpr void String(std::string_view text) {
        Chars(text);
        U8(0);
    }

private:
    MetadataRegion& out_;
    std::size_t position_ = 0;
};

constexpr void WriteEventRecord(ByteWriter& out, StringKind kind, LogType logType) {
    const std::string_view fieldName = kFieldNames[static_cast<std::size_t>(logType)];
    out.U8(6);
    out.U8(kTraceLoggingChannel);
    out.U8(static_cast<std::uint8_t>(logType));
    out.U8(0);
    out.U64(0);
    out.U16(static_cast<std::uint16_t>(EventMetadataSize(fieldName)));
    out.U8(0);
    out.String(kProviderName);
    out.String(fieldName);
    out.U8(kind == StringKind::Ansi ? kInTypeAnsiString : kInTypeUnicodeString);
}

// Written front to back: a byte too many fails to compile, a byte too few
// leaves the end byte short of its place (asserted below).
constexpr MetadataRegion BuildMetadataRegion() {
    MetadataRegion region{};
    ByteWriter out(region);
    out.Chars("ETW0");
    out.U16(16);
    out.U8(0);
    out.U8(1);
    out.U64(0xBB8A052B88040E86);

    for (StringKind kind : {StringKind::Utf16, StringKind::Ansi})
        for (LogType logType = static_cast<LogType>(kLogTypeCount) - 1; logType >= 0; --logType)
            WriteEventRecord(out, kind, logType);

    out.U8(4);
    out.U32(kProviderGuid.data1);
    out.U16(kProviderGuid.data2);
    out.U16(kProviderGuid.data3);
    for (std::uint8_t byte : kProviderGuid.data4) out.U8(byte);
    out.U16(static_cast<std::uint16_t>(TraitsSize()));
    out.String(kProviderName);
    out.U8(1);
    return region;
}

// One object, so nothing can pad, split, reorder or drop part of it.
inline constexpr MetadataRegion metadataRegion = BuildMetadataRegion();

constexpr std::uint16_t ReadU16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}
constexpr std::uint32_t ReadU32(const std::uint8_t* bytes) {
    return ReadU16(bytes) | static_cast<std::uint32_t>(ReadU16(bytes + 2)) << 16;
}
// Compilers turn these byte-wise reads into single loads.
constexpr std::uint64_t ReadU64(const std::uint8_t* bytes) {
    return ReadU32(bytes) | static_cast<std::uint64_t>(ReadU32(bytes + 4)) << 32;
}

// One event record: a reference into the region, as an offset, with the
// record's level kept beside it so that the level test is a single load.
class EventRecord {
public:
    constexpr explicit EventRecord(std::size_t offset)
        : offset_(static_cast<std::uint16_t>(offset)), level_(metadataRegion[offset + 2]) {}

    constexpr std::uint8_t Channel() const { return Bytes()[1]; }
    constexpr std::uint8_t Level() const { return level_; }
    constexpr std::uint8_t Opcode() const { return Bytes()[3]; }
    constexpr std::uint64_t Keyword() const { return ReadU64(Bytes() + 4); }
    // What the platform is handed: from the size field, that field's value long.
    constexpr const std::uint8_t* Metadata() const { return Bytes() + kEventRecordPrefixSize; }
    constexpr std::uint16_t MetadataSize() const { return ReadU16(Metadata()); }

private:
    constexpr const std::uint8_t* Bytes() const { return metadataRegion.data() + offset_; }

    std::uint16_t offset_;
    std::uint8_t level_;
};
static_assert(kMetadataRegionSize <= UINT16_MAX);

// One table per string kind, so that each export indexes its own from a
// fixed address.
using EventRecordTable = std::array<EventRecord, kLogTypeCount>;

constexpr EventRecordTable BuildEventRecordTable(StringKind kind) {
    auto at = [kind](LogType logType) { return EventRecord(EventRecordOffset(kind, logType)); };
    return {at(0), at(1), at(2), at(3), at(4)};
}
inline constexpr EventRecordTable ansiEventRecords = BuildEventRecordTable(StringKind::Ansi);
inline constexpr EventRecordTable utf16EventRecords = BuildEventRecordTable(StringKind::Utf16);

constexpr const EventRecordTable& EventRecordsOf(StringKind kind) {
    return kind == StringKind::Ansi ? ansiEventRecords : utf16EventRecords;
}

// The record for a string kind and log type, or null outside 0 to 4.
constexpr const EventRecord* FindEventRecord(StringKind kind, LogType logType) {
    if (static_cast<std::uint32_t>(logType) >= kLogTypeCount) return nullptr;
    return &EventRecordsOf(kind)[static_cast<std::size_t>(logType)];
}

// Each record's level is its log type, so that a call can test the level
// before it selects the record.
constexpr bool EveryLevelIsItsLogType() {
    for (StringKind kind : {StringKind::Ansi, StringKind::Utf16})
        for (std::size_t logType = 0; logType < kLogTypeCount; ++logType)
            if (EventRecordsOf(kind)[logType].Level() != logType) return false;
    return true;
}
static_assert(EveryLevelIsItsLogType());

// The tail of the provider record from its size field: handed to the
// platform at registration and with every event.
struct ProviderTraits {
    const std::uint8_t* bytes;
    std::uint16_t size;  // the value of its own first field
};
inline constexpr ProviderTraits providerTraits = {metadataRegion.data() + kTraitsOffset,
                                                  ReadU16(metadataRegion.data() + kTraitsOffset)};

// The GUID as stored in the 16 bytes right before the traits.
constexpr platform::Guid ProviderGuidBeforeTraits() {
    const std::uint8_t* g = providerTraits.bytes - kGuidSize;
    platform::Guid guid{};
    guid.data1 = ReadU32(g);
    guid.data2 = ReadU16(g + 4);
    guid.data3 = ReadU16(g + 6);
    for (std::size_t i = 0; i < 8; ++i) guid.data4[i] = g[8 + i];
    return guid;
}

// --- What the format fixes, proved at compile time --------------------------
static_assert(kMetadataRegionSize == 347);
static_assert(kEndByteOffset == 346 && metadataRegion[kEndByteOffset] == 1);
static_assert(metadataRegion[0] == 'E' && metadataRegion[3] == '0' && metadataRegion[4] == 16);
static_assert(metadataRegion[kProviderRecordOffset] == 4);
static_assert(kTraitsOffset == kGuidOffset + kGuidSize, "traits follow the GUID");
static_assert(providerTraits.size == 9);

static_assert(ProviderGuidBeforeTraits() == kProviderGuid);

constexpr bool RecordsMatchFormat() {
    constexpr std::uint16_t kSizeField[kLogTypeCount] = {18, 21, 20, 16, 17};
    for (StringKind kind : {StringKind::Ansi, StringKind::Utf16}) {
        const std::uint8_t inType = kind == StringKind::Ansi ? kInTypeAnsiString : kInTypeUnicodeString;
        for (LogType logType = 0; logType < static_cast<LogType>(kLogTypeCount); ++logType) {
            const EventRecord& record = *FindEventRecord(kind, logType);
            const std::uint16_t size = record.MetadataSize();
            const std::uint8_t* bytes = metadataRegion.data() + EventRecordOffset(kind, logType);
            if (bytes[0] != 6 || size != kSizeField[logType] || record.Level() != logType ||
                record.Metadata()[size - 1] != inType)
                return false;
        }
    }
    return true;
}
static_assert(RecordsMatchFormat());

}  // namespace mervak::provider
