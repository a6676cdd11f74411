// Writes the fuzzer's seeds: the records of real events, written through
// the library to a stand-in session, one file each, into the given folder;
// and the shapes other writers and older systems give them: metadata with
// tags, out-types and custom fields, laid out byte by byte from the
// published encoding, and traits, metadata and payload in the user data.
#include <cstdio>
#include <string>
#include <vector>

#include "MervakLogLib.h"
#include "platform/standin/trace_facility.h"
#include "support/format_bytes.h"
#include "viewer/fuzz_input.h"

namespace {

using mervak::standin::ReceivedEvent;

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

std::basic_string<TRACELOGGER_WCHAR> Wide(std::u16string_view text) {
    return {text.begin(), text.end()};
}

using Bytes = std::vector<std::uint8_t>;

// "Info" metadata, in-type 1 (with its flag bits set as given), after these
// tag bytes and before these field bytes.
Bytes InfoMetadata(const Bytes& tags, std::uint8_t inType, const Bytes& afterInType) {
    Bytes bytes = {0, 0};
    bytes.insert(bytes.end(), tags.begin(), tags.end());
    const Bytes names = {'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0};
    bytes.insert(bytes.end(), names.begin(), names.end());
    bytes.push_back(inType);
    bytes.insert(bytes.end(), afterInType.begin(), afterInType.end());
    bytes[0] = static_cast<std::uint8_t>(bytes.size());
    return bytes;
}

// The same event with other metadata.
ReceivedEvent WithMetadata(ReceivedEvent event, Bytes metadata) {
    event.eventMetadata = std::move(metadata);
    return event;
}

// As a system without provider traits delivers it: every block user data.
ReceivedEvent InUserData(ReceivedEvent event) {
    Bytes data = event.providerMetadata;
    data.insert(data.end(), event.eventMetadata.begin(), event.eventMetadata.end());
    data.insert(data.end(), event.userData.begin(), event.userData.end());
    event.userData = std::move(data);
    event.providerMetadata.clear();
    event.eventMetadata.clear();
    event.typedBlocks = false;
    return event;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    mervak::standin::Session session;
    session.EnableProvider(mervak::test::kMervakGuid, 0);
    for (std::int32_t logType = 0; logType <= 4; ++logType) {
        TraceLoggerWriteA("narrow message", logType);
        TraceLoggerWriteW(Wide(u"wide message").c_str(), logType);
    }
    TraceLoggerWriteA("", 3);
    TraceLoggerWriteW(Wide(u"").c_str(), 3);
    TraceLoggerWriteA("caf\xE9 \x1B[31m\x85 tab\there", 2);
    TraceLoggerWriteW(Wide(u"\U0001F600 \xD800 \x1B[2J \x9B \"quoted\" \\ \n").c_str(), 1);
    TraceLoggerWriteW(Wide(std::u16string(300, u'\u20AC')).c_str(), 4);

    std::vector<ReceivedEvent> events = session.TakeEvents();
    const ReceivedEvent narrow = events[0], wide = events[1];
    ReceivedEvent other = events.front();
    other.providerId.data1 ^= 1;
    events.push_back(other);

    // Tags of 1, 2 and 4 bytes and one past them; out-types, one with a
    // field tag; UTF-8 text; a custom field; two fields; counted strings.
    std::vector<ReceivedEvent> tagged = {
        WithMetadata(wide, InfoMetadata({0x12}, 0x01, {})),
        WithMetadata(wide, InfoMetadata({0x81, 0x02}, 0x01, {})),
        WithMetadata(wide, InfoMetadata({0x81, 0x82, 0x83, 0x04}, 0x01, {})),
        WithMetadata(wide, InfoMetadata({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0x01, {})),
        WithMetadata(wide, InfoMetadata({0}, 0x81, {0x82, 0x8A, 0x3C})),
        WithMetadata(narrow, InfoMetadata({0}, 0x82, {0x23})),
        WithMetadata(narrow, InfoMetadata({0}, 0x62, {0x02, 0x00, 0x12, 0x34})),
        WithMetadata(narrow, InfoMetadata({0}, 0x02, {'B', 0, 0x82, 0x23})),
        WithMetadata(narrow, InfoMetadata({0}, 0x82, {0x0C})),  // JSON
    };
    // Counted strings: a u16 byte count, then the text.
    ReceivedEvent countedWide = WithMetadata(wide, InfoMetadata({0}, 0x16, {}));
    countedWide.userData = {4, 0, 'h', 0, 'i', 0};
    ReceivedEvent countedNarrow = WithMetadata(narrow, InfoMetadata({0}, 0x97, {0x0B}));
    countedNarrow.userData = {3, 0, '<', 'a', '>'};
    tagged.push_back(countedWide);
    tagged.push_back(countedNarrow);
    events.insert(events.end(), tagged.begin(), tagged.end());
    const std::size_t typed = events.size();
    for (std::size_t i = 0; i < typed; ++i) events.push_back(InUserData(events[i]));

    int index = 0;
    for (const ReceivedEvent& event : events) {
        mervak::standin::EventRecordStorage storage;
        const mervak::platform::EventRecord* record = mervak::standin::BuildEventRecord(event, storage);
        if (record == nullptr) return 1;
        const std::vector<std::uint8_t> input = mervak::trace::fuzz::InputOf(*record);
        const std::string path = std::string(argv[1]) + "/record-" + std::to_string(index++);
        if (!WriteFile(path, input)) {
            std::perror(path.c_str());
            return 1;
        }
    }
    std::printf("%d seeds\n", index);
    return 0;
}
