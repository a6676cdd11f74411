#include "provider/catalogue.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "support/format_bytes.h"

namespace mervak::provider {
namespace {

using test::Bytes;

TEST(Catalogue, RegionMatchesTheFormatByteForByte) {
    ASSERT_EQ(test::kExpectedRegion.size(), 347u);
    EXPECT_EQ(Bytes(metadataRegion.begin(), metadataRegion.end()), test::kExpectedRegion);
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
