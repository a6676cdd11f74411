// The viewer's decoder: on the records of what the library writes, and on
// hand-made records whose every part lies in a heap block of exactly its
// size, so that under ASan a read past any length fails the test.
#include "trace/trace_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MervakLogLib.h"
#include "platform/standin/trace_facility.h"
#include "support/capture.h"
#include "support/format_bytes.h"
#include "viewer/message_bytes.h"

namespace mervak::trace {
namespace {

using test::Bytes8;
using test::ByteVector;
using test::kLogTypes;
using test::kMervakGuid;
using test::Utf16Bytes;
using test::ViewBytes;

std::int64_t FileTimeNow() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    const auto sinceUnix =
        std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
    return 116444736000000000 + sinceUnix.count();
}

// Writes through the library's export and decodes what a session received.
struct Written {
    std::vector<standin::ReceivedEvent> events;
    std::int64_t before = 0, after = 0;
};

template <typename Write>
Written WriteAndTake(Write write) {
    standin::Session session;
    session.EnableProvider(kMervakGuid, 0);
    Written written;
    written.before = FileTimeNow();
    write();
    written.after = FileTimeNow();
    written.events = session.TakeEvents();
    return written;
}

DecodedRecord DecodeReceived(const standin::ReceivedEvent& event) {
    standin::EventRecordStorage storage;
    const EventRecord* record = standin::BuildEventRecord(event, storage);
    EXPECT_NE(record, nullptr);
    return record != nullptr ? DecodeEventRecord(*record) : DecodedRecord{};
}

TEST(TraceDecoder, ReadsEveryLogTypeInBothEncodingsAsTheLibraryWritesThem) {
    for (const auto& row : kLogTypes) {
        for (const bool utf16 : {false, true}) {
            SCOPED_TRACE(std::string(row.fieldName) + (utf16 ? " W" : " A"));
            const std::string text = "message of type " + std::to_string(row.logType);
            const Written written = WriteAndTake([&] {
                if (utf16)
                    TraceLoggerWriteW(test::Wide(text).c_str(), row.logType);
                else
                    TraceLoggerWriteA(text.c_str(), row.logType);
            });
            ASSERT_EQ(written.events.size(), 1u);
            const DecodedRecord decoded = DecodeReceived(written.events[0]);
            ASSERT_EQ(decoded.status, DecodeStatus::Mervak) << decoded.reason;
            const MervakEvent& event = decoded.event;
            EXPECT_EQ(event.level, row.logType);
            EXPECT_EQ(event.logType, row.fieldName);
            EXPECT_EQ(event.encoding, utf16 ? MessageEncoding::Utf16 : MessageEncoding::Ansi);
            const ByteVector expected =
                utf16 ? Utf16Bytes(std::u16string(text.begin(), text.end())) : Bytes8(text);
            EXPECT_EQ(ViewBytes(event.message), expected);
            EXPECT_EQ(event.processId, static_cast<std::uint32_t>(getpid()));
            EXPECT_EQ(event.threadId, standin::CurrentThreadId());
            EXPECT_GE(event.timeStamp, written.before);
            EXPECT_LE(event.timeStamp, written.after);
        }
    }
}

TEST(TraceDecoder, ReadsEmptyLongAndNonBmpMessagesWhole) {
    struct Row {
        const char* what;
        std::u16string wide;  // written through the W export
        std::string narrow;   // and this through the A export
    };
    std::u16string longWide(32500, u'w');  // 65,000 bytes
    for (std::size_t i = 0; i < longWide.size(); i += 7) longWide[i] = u'\u20AC';
    const Row rows[] = {
        {"empty", u"", ""},
        {"65,000 bytes", longWide, std::string(65000, 'n')},
        {"non-BMP and lone surrogates, as written",
         {u'a', 0xD83D, 0xDE00, 0xD800, u'b', 0xDC00},
         "\xE9\x80\x1B"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Written written = WriteAndTake([&] {
            TraceLoggerWriteW(test::WideString(row.wide.begin(), row.wide.end()).c_str(), 3);
            TraceLoggerWriteA(row.narrow.c_str(), 3);
        });
        ASSERT_EQ(written.events.size(), 2u);
        const DecodedRecord wide = DecodeReceived(written.events[0]);
        ASSERT_EQ(wide.status, DecodeStatus::Mervak) << wide.reason;
        EXPECT_EQ(ViewBytes(wide.event.message), Utf16Bytes(row.wide));
        const DecodedRecord narrow = DecodeReceived(written.events[1]);
        ASSERT_EQ(narrow.status, DecodeStatus::Mervak) << narrow.reason;
        EXPECT_EQ(ViewBytes(narrow.event.message), Bytes8(row.narrow));
    }
}

// ---- Hand-made records ------------------------------------------------------

// Bytes in a heap block of exactly their size.
class ExactBytes {
public:
    explicit ExactBytes(const ByteVector& bytes)
        : size_(bytes.size()), data_(std::make_unique<std::uint8_t[]>(bytes.size())) {
        std::copy(bytes.begin(), bytes.end(), data_.get());
    }
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> data_;
};

std::uint64_t AddressOf(const ExactBytes& bytes) {
    return reinterpret_cast<std::uintptr_t>(bytes.data());
}

// Event metadata as the grammar has it: u16 size (from its own first
// byte), tag bytes, event name, then the given field records.
ByteVector Metadata(const ByteVector& fields, const ByteVector& tags = {0}) {
    ByteVector bytes = {0, 0};
    bytes.insert(bytes.end(), tags.begin(), tags.end());
    for (char c : std::string_view("Mervak")) bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
    bytes.insert(bytes.end(), fields.begin(), fields.end());
    bytes[0] = static_cast<std::uint8_t>(bytes.size());
    return bytes;
}
ByteVector Field(std::string_view name, std::uint8_t inType) {
    ByteVector bytes(name.begin(), name.end());
    bytes.push_back(0);
    bytes.push_back(inType);
    return bytes;
}
const ByteVector kInfoW = Metadata(Field("Info", kInTypeUnicodeString));
const ByteVector kInfoA = Metadata(Field("Info", kInTypeAnsiString));
const ByteVector kCountedW = Metadata(Field("Info", trace::kInTypeCountedString));
const ByteVector kCountedA = Metadata(Field("Info", trace::kInTypeCountedAnsiString));
const ByteVector kTraits = test::kTraits;
constexpr std::uint8_t kTraceLoggingChannel = 11;

struct RecordParts {
    Guid provider = kMervakGuid;
    std::optional<ByteVector> metadata = kInfoW;    // none: no such item
    std::optional<std::uint16_t> metadataDataSize;  // none: the bytes' size
    ByteVector payload = {'h', 0, 'i', 0, 0, 0};
    std::optional<std::uint16_t> userDataLength;  // none: the payload's size
    bool withTraits = true;
    std::uint8_t channel = 0;

    RecordParts WithProvider(const Guid& g) const {
        return With([&](RecordParts& p) { p.provider = g; });
    }
    RecordParts WithMetadata(std::optional<ByteVector> m) const {
        return With([&](RecordParts& p) { p.metadata = std::move(m); });
    }
    RecordParts WithItemSize(std::uint16_t size) const {
        return With([&](RecordParts& p) { p.metadataDataSize = size; });
    }
    RecordParts WithPayload(ByteVector bytes) const {
        return With([&](RecordParts& p) { p.payload = std::move(bytes); });
    }
    RecordParts WithLength(std::uint16_t length) const {
        return With([&](RecordParts& p) { p.userDataLength = length; });
    }
    RecordParts WithoutTraits() const {
        return With([&](RecordParts& p) { p.withTraits = false; });
    }
    RecordParts WithChannel(std::uint8_t c) const {
        return With([&](RecordParts& p) { p.channel = c; });
    }

private:
    template <typename Change>
    RecordParts With(Change change) const {
        RecordParts copy = *this;
        change(copy);
        return copy;
    }
};

// Owns every block the record points to.
class HandMadeRecord {
public:
    explicit HandMadeRecord(const RecordParts& parts)
        : metadata_(parts.metadata.value_or(ByteVector{})), traits_(kTraits), payload_(parts.payload) {
        record_.eventHeader.providerId = parts.provider;
        record_.eventHeader.processId = 1234;
        record_.eventHeader.threadId = 5678;
        record_.eventHeader.eventDescriptor.level = 3;
        record_.eventHeader.eventDescriptor.channel = parts.channel;
        std::uint16_t count = 0;
        if (parts.withTraits)
            items_[count++] = {0, kExtTypeProvTraits, 0, static_cast<std::uint16_t>(traits_.size()),
                               AddressOf(traits_)};
        if (parts.metadata)
            items_[count++] = {0, kExtTypeEventSchemaTl, 0,
                               parts.metadataDataSize.value_or(static_cast<std::uint16_t>(metadata_.size())),
                               AddressOf(metadata_)};
        record_.eventHeader.flags = count != 0 ? platform::kHeaderFlagExtendedInfo : 0;
        record_.extendedDataCount = count;
        record_.extendedData = count != 0 ? items_ : nullptr;
        record_.userDataLength = parts.userDataLength.value_or(static_cast<std::uint16_t>(payload_.size()));
        record_.userData = payload_.data();
    }
    EventRecord& record() { return record_; }

private:
    ExactBytes metadata_, traits_, payload_;
    EventHeaderExtendedDataItem items_[2] = {};
    EventRecord record_{};
};

TEST(TraceDecoder, ReadsAHandMadeRecordWithinItsLengths) {
    struct Row {
        const char* what;
        RecordParts parts;
        MessageEncoding encoding;
        ByteVector message;
    };
    const Row rows[] = {
        {"UTF-16", {}, MessageEncoding::Utf16, {'h', 0, 'i', 0}},
        {"8-bit",
         RecordParts().WithMetadata(kInfoA).WithPayload({'o', 'k', 0}),
         MessageEncoding::Ansi,
         {'o', 'k'}},
        {"empty UTF-16", RecordParts().WithPayload({0, 0}), MessageEncoding::Utf16, {}},
        {"without provider traits", RecordParts().WithoutTraits(), MessageEncoding::Utf16, {'h', 0, 'i', 0}},
        // A dataSize past the item's storage: the metadata's own size bounds the read.
        {"metadata item's size larger than its bytes",
         RecordParts().WithItemSize(0xFFFF),
         MessageEncoding::Utf16,
         {'h', 0, 'i', 0}},
        {"two tag bytes",
         RecordParts().WithMetadata(Metadata(Field("Info", kInTypeUnicodeString), {0x81, 0x01})),
         MessageEncoding::Utf16,
         {'h', 0, 'i', 0}},
        {"the metadata item on the TraceLogging channel",
         RecordParts().WithChannel(kTraceLoggingChannel),
         MessageEncoding::Utf16,
         {'h', 0, 'i', 0}},
        // Golden metadata, byte by byte from the published encoding
        // (TraceLoggingProvider.h, "How to encode metadata").
        {"four tag bytes",
         RecordParts().WithMetadata(ByteVector{19, 0, 0x81, 0x82, 0x83, 0x04, 'M', 'e', 'r', 'v', 'a', 'k', 0,
                                               'I', 'n', 'f', 'o', 0, 0x01}),
         MessageEncoding::Utf16,
         {'h', 0, 'i', 0}},
        {"an event tag, and a field with an out-type and a two-byte field tag",
         RecordParts().WithMetadata(ByteVector{20, 0,   0x81, 0x02, 'M', 'e', 'r',  'v',  'a',  'k',
                                               0,  'I', 'n',  'f',  'o', 0,   0x81, 0x82, 0x8A, 0x3C}),
         MessageEncoding::Utf16,
         {'h', 0, 'i', 0}},
        {"8-bit text with the out-type string",
         RecordParts()
             .WithMetadata(
                 ByteVector{17, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x82, 0x02})
             .WithPayload({0xE9, 0}),
         MessageEncoding::Ansi,
         {0xE9}},
        {"8-bit text with the out-type UTF-8",
         RecordParts()
             .WithMetadata(
                 ByteVector{17, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x82, 0x23})
             .WithPayload({0xC3, 0xA9, 0}),
         MessageEncoding::Utf8,
         {0xC3, 0xA9}},
        // Out-types XML (11) and JSON (12) imply UTF-8 for 8-bit text.
        {"8-bit text with the out-type XML",
         RecordParts()
             .WithMetadata(
                 ByteVector{17, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x82, 0x0B})
             .WithPayload({'<', 0xC3, 0xA9, '/', '>', 0}),
         MessageEncoding::Utf8,
         {'<', 0xC3, 0xA9, '/', '>'}},
        {"8-bit text with the out-type JSON",
         RecordParts()
             .WithMetadata(
                 ByteVector{17, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x82, 0x0C})
             .WithPayload({'"', 0xC3, 0xA9, '"', 0}),
         MessageEncoding::Utf8,
         {'"', 0xC3, 0xA9, '"'}},
        // Counted strings: in-type 22 (UTF-16) and 23 (8-bit), a u16 byte
        // count and that many bytes, with no NUL.
        {"a counted UTF-16 string",
         RecordParts()
             .WithMetadata(ByteVector{16, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x16})
             .WithPayload({4, 0, 'h', 0, 'i', 0}),
         MessageEncoding::Utf16,
         {'h', 0, 'i', 0}},
        {"a counted UTF-16 string holding a NUL, kept",
         RecordParts()
             .WithMetadata(ByteVector{16, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x16})
             .WithPayload({4, 0, 0, 0, 'i', 0}),
         MessageEncoding::Utf16,
         {0, 0, 'i', 0}},
        {"an empty counted UTF-16 string",
         RecordParts()
             .WithMetadata(ByteVector{16, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x16})
             .WithPayload({0, 0}),
         MessageEncoding::Utf16,
         {}},
        {"a counted 8-bit string",
         RecordParts()
             .WithMetadata(ByteVector{16, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x17})
             .WithPayload({3, 0, 'o', 'k', 0xE9}),
         MessageEncoding::Ansi,
         {'o', 'k', 0xE9}},
        {"a counted 8-bit string with the out-type UTF-8",
         RecordParts()
             .WithMetadata(
                 ByteVector{17, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x97, 0x23})
             .WithPayload({2, 0, 0xC3, 0xA9}),
         MessageEncoding::Utf8,
         {0xC3, 0xA9}},
        {"a counted 8-bit string with the out-type JSON",
         RecordParts()
             .WithMetadata(
                 ByteVector{17, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x97, 0x0C})
             .WithPayload({2, 0, '{', '}'}),
         MessageEncoding::Utf8,
         {'{', '}'}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HandMadeRecord made(row.parts);
        const DecodedRecord decoded = DecodeEventRecord(made.record());
        ASSERT_EQ(decoded.status, DecodeStatus::Mervak) << decoded.reason;
        EXPECT_EQ(decoded.event.processId, 1234u);
        EXPECT_EQ(decoded.event.threadId, 5678u);
        EXPECT_EQ(decoded.event.level, 3);
        EXPECT_EQ(decoded.event.logType, "Info");
        EXPECT_EQ(decoded.event.encoding, row.encoding);
        EXPECT_EQ(ViewBytes(decoded.event.message), row.message);
    }
}

TEST(TraceDecoder, NamesEventsOfOtherProvidersWithoutReadingThem) {
    Guid other = kMervakGuid;
    other.data4[7] ^= 1;
    // Metadata that would be malformed.
    HandMadeRecord made(RecordParts().WithProvider(other).WithMetadata(ByteVector{0xFF, 0xFF}));
    const DecodedRecord decoded = DecodeEventRecord(made.record());
    EXPECT_EQ(decoded.status, DecodeStatus::OtherProvider);
}

// The record is undecodable, and says why with `reason` in its words.
void ExpectUndecodable(const EventRecord& record, const char* reason) {
    const DecodedRecord decoded = DecodeEventRecord(record);
    EXPECT_EQ(decoded.status, DecodeStatus::Undecodable);
    ASSERT_NE(decoded.reason, nullptr);
    EXPECT_NE(std::string(decoded.reason).find(reason), std::string::npos) << decoded.reason;
}

TEST(TraceDecoder, CallsMalformedRecordsUndecodableAndNeverReadsPastALength) {
    const ByteVector noNul = {'h', 0, 'i', 0};
    struct Row {
        const char* what;
        RecordParts parts;
        const char* reason;  // a part of it
    };
    const Row rows[] = {
        {"no metadata item", RecordParts().WithMetadata(std::nullopt), "no TraceLogging metadata"},
        {"no extended items at all", RecordParts().WithMetadata(std::nullopt).WithoutTraits(),
         "no TraceLogging metadata"},
        {"metadata of one byte", RecordParts().WithMetadata(ByteVector{10}), "shorter than its size"},
        {"metadata size below its own field", RecordParts().WithMetadata(ByteVector{1, 0, 0}),
         "smaller than its size"},
        {"metadata cut short of its size",
         RecordParts().WithMetadata(ByteVector(kInfoW.begin(), kInfoW.end() - 3)), "exceeds its bytes"},
        {"item's size smaller than the metadata's",
         RecordParts().WithItemSize(static_cast<std::uint16_t>(kInfoW.size() - 1)), "exceeds its bytes"},
        {"tags run off the end", RecordParts().WithMetadata(ByteVector{4, 0, 0x80, 0x80}), "tags run past"},
        {"event name without its NUL", RecordParts().WithMetadata(ByteVector{5, 0, 0, 'M', 'e'}),
         "event name"},
        {"long event name without its NUL",
         RecordParts().WithMetadata(ByteVector{19, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 'M', 'e', 'r', 'v',
                                               'a', 'k', 'M', 'e', 'r', 'v'}),
         "event name"},
        {"no field", RecordParts().WithMetadata(Metadata({})), "no message field"},
        {"field name without its NUL", RecordParts().WithMetadata(Metadata({'I', 'n'})), "field runs past"},
        {"field without its in-type", RecordParts().WithMetadata(Metadata({'I', 0})), "field runs past"},
        {"out-type missing", RecordParts().WithMetadata(Metadata({'I', 0, 0x81})), "field runs past"},
        {"two fields", RecordParts().WithMetadata(Metadata({'I', 0, 1, 'J', 0, 1})), "more than one field"},
        {"an integer field", RecordParts().WithMetadata(Metadata(Field("Info", 7))), "not a string"},
        {"an array of strings", RecordParts().WithMetadata(Metadata(Field("Info", 0x41))), "not a string"},
        {"a custom field",
         RecordParts().WithMetadata(ByteVector{19, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o',
                                               0, 0x6E, 0x01, 0x00, 0x12}),
         "not a string"},
        {"a custom field's type info cut short",
         RecordParts().WithMetadata(ByteVector{19, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o',
                                               0, 0x6E, 0x05, 0x00, 0x01}),
         "field runs past"},
        {"a field tag's chain cut short",
         RecordParts().WithMetadata(ByteVector{19, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o',
                                               0, 0x81, 0x82, 0x81, 0x81}),
         "field runs past"},
        {"a string, then a custom field",
         RecordParts().WithMetadata(ByteVector{23,  0,   0, 'M',  'e', 'r', 'v',  'a',  'k',  0,    'I', 'n',
                                               'f', 'o', 0, 0x01, 'C', 0,   0x6E, 0x02, 0x00, 0xAA, 0xBB}),
         "more than one field"},
        {"UTF-16 payload without its NUL", RecordParts().WithPayload(noNul), "without its NUL"},
        {"8-bit payload without its NUL", RecordParts().WithMetadata(kInfoA).WithPayload({'h', 'i'}),
         "without its NUL"},
        {"empty payload", RecordParts().WithPayload({}), "without its NUL"},
        {"user data that ends inside the string", RecordParts().WithPayload({'h', 0, 'i'}),
         "without its NUL"},
        // The NUL is in storage, past the length: found only by reading too far.
        {"user data length short of the NUL", RecordParts().WithLength(4), "without its NUL"},
        {"odd UTF-16 byte count, NUL split", RecordParts().WithPayload({'h', 0, 0}), "without its NUL"},
        {"odd UTF-16 byte count after the NUL", RecordParts().WithPayload({'h', 0, 0, 0, 0}), "bytes after"},
        {"a second string after the NUL", RecordParts().WithPayload({'h', 0, 0, 0, 'i', 0, 0, 0}),
         "bytes after"},
        {"8-bit bytes after the NUL", RecordParts().WithMetadata(kInfoA).WithPayload({'h', 0, 'i', 0}),
         "bytes after"},
        {"counted string without its count", RecordParts().WithMetadata(kCountedW).WithPayload({4}),
         "count past its end"},
        {"counted string shorter than its count",
         RecordParts().WithMetadata(kCountedW).WithPayload({6, 0, 'h', 0, 'i', 0}), "count past its end"},
        // The count runs past the user data's length into bytes that are there.
        {"counted string past the user data length",
         RecordParts().WithMetadata(kCountedA).WithPayload({4, 0, 'a', 'b', 'c', 'd'}).WithLength(4),
         "count past its end"},
        {"counted UTF-16 string of an odd byte count",
         RecordParts().WithMetadata(kCountedW).WithPayload({3, 0, 'h', 0, 'i'}), "odd byte count"},
        {"bytes after a counted string", RecordParts().WithMetadata(kCountedA).WithPayload({1, 0, 'h', 0}),
         "bytes after"},
        {"an array of counted strings", RecordParts().WithMetadata(Metadata(Field("Info", 0x56))),
         "not a string"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HandMadeRecord made(row.parts);
        ExpectUndecodable(made.record(), row.reason);
    }
}

TEST(TraceDecoder, CallsPointersThatAreNotThereUndecodable) {
    struct Row {
        const char* what;
        void (*spoil)(EventRecord&);
        const char* reason;
    };
    const Row rows[] = {
        {"items counted but absent", [](EventRecord& r) { r.extendedData = nullptr; },
         "no TraceLogging metadata"},
        {"metadata item without its address",
         [](EventRecord& r) { const_cast<EventHeaderExtendedDataItem*>(r.extendedData)[1].dataPtr = 0; },
         "no TraceLogging metadata"},
        {"user data length without user data", [](EventRecord& r) { r.userData = nullptr; },
         "without its data"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HandMadeRecord made(RecordParts{});
        row.spoil(made.record());
        ExpectUndecodable(made.record(), row.reason);
    }
}

// ---- Metadata in the user data ------------------------------------------------

// Where provider traits cannot be set (Windows 8, and 8.1 without its
// TraceLogging update), the platform ignores the descriptors' types: the
// traits, the event metadata and the payload arrive concatenated as user
// data, with no metadata item, on the TraceLogging channel.
// https://learn.microsoft.com/en-us/windows/win32/api/evntprov/ne-evntprov-event_info_class
ByteVector Concatenated(std::initializer_list<ByteVector> parts) {
    ByteVector bytes;
    for (const ByteVector& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

RecordParts InUserData(ByteVector userData) {
    return RecordParts()
        .WithMetadata(std::nullopt)
        .WithoutTraits()
        .WithChannel(kTraceLoggingChannel)
        .WithPayload(std::move(userData));
}

// Laid out by hand: traits (u16 size 9, "Mervak" NUL), metadata (u16 size,
// tag byte, "Mervak" NUL, "Info" NUL, in-type), the message and its NUL.
const ByteVector kInlineTraits = {9, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0};
const ByteVector kInlineInfoW = {16, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x01};
const ByteVector kInlineInfoA = {16, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x02};
const ByteVector kHiW = {'h', 0, 'i', 0, 0, 0};

TEST(TraceDecoder, ReadsTraitsMetadataAndPayloadFromTheUserDataWhenTheRecordHasNoMetadataItem) {
    struct Row {
        const char* what;
        ByteVector userData;
        MessageEncoding encoding;
        ByteVector message;
    };
    const Row rows[] = {
        {"UTF-16",
         Concatenated({kInlineTraits, kInlineInfoW, kHiW}),
         MessageEncoding::Utf16,
         {'h', 0, 'i', 0}},
        {"8-bit",
         Concatenated({kInlineTraits, kInlineInfoA, {'o', 'k', 0}}),
         MessageEncoding::Ansi,
         {'o', 'k'}},
        {"empty message", Concatenated({kInlineTraits, kInlineInfoA, {0}}), MessageEncoding::Ansi, {}},
        {"traits with a chunk after the name",
         Concatenated({{12, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 3, 0, 7}, kInlineInfoW, kHiW}),
         MessageEncoding::Utf16,
         {'h', 0, 'i', 0}},
        {"tags and a UTF-8 out-type",
         Concatenated(
             {kInlineTraits,
              {18, 0, 0x81, 0x02, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x82, 0x23},
              {0xC3, 0xA9, 0}}),
         MessageEncoding::Utf8,
         {0xC3, 0xA9}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HandMadeRecord made(InUserData(row.userData));
        const DecodedRecord decoded = DecodeEventRecord(made.record());
        ASSERT_EQ(decoded.status, DecodeStatus::Mervak) << decoded.reason;
        EXPECT_EQ(decoded.event.level, 3);
        EXPECT_EQ(decoded.event.logType, "Info");
        EXPECT_EQ(decoded.event.encoding, row.encoding);
        EXPECT_EQ(ViewBytes(decoded.event.message), row.message);
    }
}

TEST(TraceDecoder, CallsUserDataWhoseSizesDoNotHoldUndecodable) {
    const ByteVector metadataPastTheEnd = {16, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0};
    struct Row {
        const char* what;
        RecordParts parts;
        const char* reason;  // a part of it
    };
    const Row rows[] = {
        {"no user data", InUserData({}), "provider traits' size"},
        {"one byte", InUserData({9}), "provider traits' size"},
        {"traits' size past the user data", InUserData({9, 0, 'M', 'e', 'r', 'v', 'a', 'k'}),
         "provider traits' size"},
        {"traits' size below its own field", InUserData(Concatenated({{1, 0}, kInlineInfoW, kHiW})),
         "provider traits' size"},
        {"traits without their name's NUL", InUserData(Concatenated({{4, 0, 'M', 'e'}, kInlineInfoW, kHiW})),
         "without their name"},
        {"nothing after the traits", InUserData(kInlineTraits), "event metadata's size"},
        {"metadata's size past the user data", InUserData(Concatenated({kInlineTraits, metadataPastTheEnd})),
         "event metadata's size"},
        {"metadata's size below its own field", InUserData(Concatenated({kInlineTraits, {1, 0}, kHiW})),
         "event metadata's size"},
        {"metadata whose size ends inside its name",
         InUserData(
             Concatenated({kInlineTraits, {5, 0, 0, 'M', 'e'}, {'r', 'v', 0, 'I', 0, 1, 'h', 0, 0, 0}})),
         "event name"},
        {"no message after the metadata", InUserData(Concatenated({kInlineTraits, kInlineInfoW})),
         "without its NUL"},
        {"message without its NUL", InUserData(Concatenated({kInlineTraits, kInlineInfoW, {'h', 0, 'i', 0}})),
         "without its NUL"},
        {"bytes after the message's NUL",
         InUserData(Concatenated({kInlineTraits, kInlineInfoW, kHiW, {'x'}})), "bytes after"},
        {"the same user data off the TraceLogging channel",
         InUserData(Concatenated({kInlineTraits, kInlineInfoW, kHiW})).WithChannel(0),
         "no TraceLogging metadata"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HandMadeRecord made(row.parts);
        ExpectUndecodable(made.record(), row.reason);
    }
}

// The library's own events where setting the provider's traits fails as
// Windows 8 fails it (ERROR_NOT_SUPPORTED): registration is once per
// process, so this needs a process that has not written yet (CTest runs
// each case on its own).
TEST(TraceDecoder, ReadsTheLibrarysEventsWrittenWhereProviderTraitsCannotBeSet) {
    ASSERT_EQ(standin::Calls().eventRegister, 0) << "needs a fresh process: run it through ctest";
    standin::FailEventSetInformation(standin::kErrorNotSupported);
    const Written written = WriteAndTake([] {
        for (const auto& row : kLogTypes) {
            TraceLoggerWriteA("narrow", row.logType);
            TraceLoggerWriteW(test::Wide(std::string_view("wide")).c_str(), row.logType);
        }
    });
    standin::FailEventSetInformation(platform::kSuccess);
    ASSERT_EQ(written.events.size(), 2 * std::size(kLogTypes));
    for (std::size_t i = 0; i < written.events.size(); ++i) {
        const auto& row = kLogTypes[i / 2];
        const bool wide = i % 2 == 1;
        SCOPED_TRACE(std::string(row.fieldName) + (wide ? " W" : " A"));
        ASSERT_FALSE(written.events[i].typedBlocks) << "delivered as plain user data";
        const DecodedRecord decoded = DecodeReceived(written.events[i]);
        ASSERT_EQ(decoded.status, DecodeStatus::Mervak) << decoded.reason;
        EXPECT_EQ(decoded.event.level, row.logType);
        EXPECT_EQ(decoded.event.logType, row.fieldName);
        EXPECT_EQ(decoded.event.encoding, wide ? MessageEncoding::Utf16 : MessageEncoding::Ansi);
        EXPECT_EQ(ViewBytes(decoded.event.message), wide ? Utf16Bytes(u"wide") : Bytes8("narrow"));
    }
}

}  // namespace
}  // namespace mervak::trace
