#include "provider/catalogue.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "support/format_bytes.h"

namespace mervak::provider {
namespace {

using test::Bytes;

#define NAME_MERVAK 'M', 'e', 'r', 'v', 'a', 'k', 0x00
#define NO_KEYWORD 0, 0, 0, 0, 0, 0, 0, 0

// The whole region, byte by byte, from the format tables.
// clang-format off
const Bytes kExpectedRegion = {
    // Header: "ETW0", size 16, version 0, flags 1, magic 0xBB8A052B88040E86.
    'E', 'T', 'W', '0', 0x10, 0x00, 0x00, 0x01, 0x86, 0x0E, 0x04, 0x88, 0x2B, 0x05, 0x8A, 0xBB,
    // UTF-16 entries, levels 4..0: type 6, channel 11, level, opcode 0,
    // keyword 0, size, tags 0, "Mervak", field name, in-type 1.
    0x06, 0x0B, 0x04, 0x00, NO_KEYWORD, 17, 0x00, 0x00, NAME_MERVAK, 'D', 'e', 'b', 'u', 'g', 0x00, 0x01,
    0x06, 0x0B, 0x03, 0x00, NO_KEYWORD, 16, 0x00, 0x00, NAME_MERVAK, 'I', 'n', 'f', 'o', 0x00, 0x01,
    0x06, 0x0B, 0x02, 0x00, NO_KEYWORD, 20, 0x00, 0x00, NAME_MERVAK, 'C', 'r', 'i', 't', 'i', 'c', 'a', 'l', 0x00, 0x01,
    0x06, 0x0B, 0x01, 0x00, NO_KEYWORD, 21, 0x00, 0x00, NAME_MERVAK, 'E', 'x', 'c', 'e', 'p', 't', 'i', 'o', 'n', 0x00, 0x01,
    0x06, 0x0B, 0x00, 0x00, NO_KEYWORD, 18, 0x00, 0x00, NAME_MERVAK, 'A', 'l', 'w', 'a', 'y', 's', 0x00, 0x01,
    // 8-bit entries, levels 4..0: the same with in-type 2.
    0x06, 0x0B, 0x04, 0x00, NO_KEYWORD, 17, 0x00, 0x00, NAME_MERVAK, 'D', 'e', 'b', 'u', 'g', 0x00, 0x02,
    0x06, 0x0B, 0x03, 0x00, NO_KEYWORD, 16, 0x00, 0x00, NAME_MERVAK, 'I', 'n', 'f', 'o', 0x00, 0x02,
    0x06, 0x0B, 0x02, 0x00, NO_KEYWORD, 20, 0x00, 0x00, NAME_MERVAK, 'C', 'r', 'i', 't', 'i', 'c', 'a', 'l', 0x00, 0x02,
    0x06, 0x0B, 0x01, 0x00, NO_KEYWORD, 21, 0x00, 0x00, NAME_MERVAK, 'E', 'x', 'c', 'e', 'p', 't', 'i', 'o', 'n', 0x00, 0x02,
    0x06, 0x0B, 0x00, 0x00, NO_KEYWORD, 18, 0x00, 0x00, NAME_MERVAK, 'A', 'l', 'w', 'a', 'y', 's', 0x00, 0x02,
    // Provider record: type 4, GUID in the platform's layout, traits.
    0x04, 0x91, 0x7C, 0x2B, 0x5E, 0x4F, 0x0D, 0x63, 0x4A, 0xB8, 0xE5, 0x17, 0xC9, 0xF2, 0xA0, 0x4D, 0x6B,
    0x09, 0x00, NAME_MERVAK,
    // End byte.
    0x01};
// clang-format on

TEST(Catalogue, RegionMatchesTheFormatByteForByte) {
    ASSERT_EQ(kExpectedRegion.size(), 347u);
    EXPECT_EQ(Bytes(metadataRegion.begin(), metadataRegion.end()), kExpectedRegion);
}

Bytes HandedOn(const EventRecord& record) {
    return Bytes(record.Metadata(), record.Metadata() + record.MetadataSize());
}

TEST(Catalogue, LookupGivesTheEntryOfEveryLogTypeAndStringKind) {
    for (const auto& row : test::kLogTypes) {
        for (auto [kind, inType] : {std::pair{StringKind::Ansi, test::kAnsiString},
                                    std::pair{StringKind::Utf16, test::kUnicodeString}}) {
            SCOPED_TRACE(testing::Message() << row.fieldName << " in-type " << int(inType));
            const EventRecord* record = FindEventRecord(kind, row.logType);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->Channel(), 11);
            EXPECT_EQ(record->Level(), row.logType);
            EXPECT_EQ(record->Opcode(), 0);
            EXPECT_EQ(record->Keyword(), 0u);
            EXPECT_EQ(HandedOn(*record), test::EventMetadata(row, inType));
            // The reference points into the region, not at a copy of it.
            EXPECT_GE(record->Metadata(), metadataRegion.data());
            EXPECT_LT(record->Metadata(), metadataRegion.data() + metadataRegion.size());
        }
    }
}

TEST(Catalogue, LookupGivesNothingOutsideZeroToFour) {
    for (LogType logType : {5, 6, 7, 255, 256, -1, -5, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(FindEventRecord(StringKind::Ansi, logType), nullptr) << logType;
        EXPECT_EQ(FindEventRecord(StringKind::Utf16, logType), nullptr) << logType;
    }
}

TEST(Catalogue, TraitsAreNineBytesRightAfterTheGuid) {
    EXPECT_EQ(Bytes(providerTraits.bytes, providerTraits.bytes + providerTraits.size), test::kTraits);
    EXPECT_EQ(std::memcmp(providerTraits.bytes - 16, &test::kMervakGuid, 16), 0);
}

}  // namespace
}  // namespace mervak::provider
