// The C API over Session and the decoder. A session object is only a
// Session; the facility's own lock makes concurrent calls safe. An event
// list is built whole before it is returned and never changes, so any
// number of threads may read it.
#include "platform/standin/standin_sessions.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/standin_events.h"
#include "platform/utf8_string.h"

struct MervakStandinSession {
    mervak::standin::Session session;
};

namespace {

using mervak::standin::ReceivedEvent;
using mervak::trace::DecodedField;

// What one MervakStandinEvent points into. Filled in place and never moved
// afterwards, so the pointers stay valid.
struct EventStorage {
    std::string decodeError;
    std::string providerName;
    std::string eventName;
    std::vector<std::string> fieldNames;
    std::vector<std::string> fieldValues;
    std::vector<MervakStandinField> fields;
    std::vector<std::uint8_t> payload;
};

std::optional<unsigned> HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", optionally in braces.
std::optional<mervak::platform::Guid> ParseGuid(std::string_view text) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return std::nullopt;
    std::uint8_t bytes[16] = {};
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const auto digit = HexDigit(text[i]);
        if (!digit) return std::nullopt;
        bytes[count / 2] = static_cast<std::uint8_t>(bytes[count / 2] * 16u | *digit);
        ++count;
    }
    // The text reads the first three groups as big-endian numbers, the last
    // two as bytes.
    mervak::platform::Guid guid{};
    guid.data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                 static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    guid.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    for (std::size_t i = 0; i < 8; ++i) guid.data4[i] = bytes[8 + i];
    return guid;
}

std::string ShownValue(const DecodedField& field) {
    if (!field.supported) return {};
    if (field.inType == mervak::trace::kInTypeAnsiString) return field.ansiValue;
    return mervak::platform::Utf8Of(field.unicodeValue);
}

void Fill(EventStorage& storage, MervakStandinEvent& view, const ReceivedEvent& received) {
    storage.payload = received.userData;
    const mervak::trace::DecodeResult result = mervak::standin::Decode(received);
    if (result.event) {
        storage.providerName = result.event->providerName;
        storage.eventName = result.event->eventName;
        for (const DecodedField& field : result.event->fields) {
            storage.fieldNames.push_back(field.name);
            storage.fieldValues.push_back(ShownValue(field));
        }
        for (std::size_t i = 0; i < result.event->fields.size(); ++i) {
            const DecodedField& field = result.event->fields[i];
            storage.fields.push_back({storage.fieldNames[i].c_str(), field.inType, field.supported ? 1u : 0u,
                                      storage.fieldValues[i].c_str()});
        }
    } else {
        storage.decodeError = result.error;
    }
    view.decodeError = result.event ? nullptr : storage.decodeError.c_str();
    view.providerName = storage.providerName.c_str();
    view.eventName = storage.eventName.c_str();
    view.level = received.descriptor.level;
    view.fieldCount = static_cast<std::uint32_t>(storage.fields.size());
    view.fields = storage.fields.data();
    view.payload = storage.payload.data();
    view.payloadSize = static_cast<std::uint32_t>(storage.payload.size());
}

}  // namespace

struct MervakStandinEvents {
    std::vector<EventStorage> storage;
    std::vector<MervakStandinEvent> views;
};

extern "C" {

MervakStandinSession* MervakStandinStartSession(const char* providerId, uint8_t level,
                                                uint64_t matchAnyKeyword, uint64_t matchAllKeyword) {
    if (providerId == nullptr) return nullptr;
    const auto guid = ParseGuid(providerId);
    if (!guid) return nullptr;
    auto session = std::make_unique<MervakStandinSession>();
    session->session.EnableProvider(*guid, level, matchAnyKeyword, matchAllKeyword);
    return session.release();
}

void MervakStandinStopSession(MervakStandinSession* session) {
    delete session;
}

MervakStandinEvents* MervakStandinTakeEvents(MervakStandinSession* session) {
    if (session == nullptr) return nullptr;
    const std::vector<ReceivedEvent> received = session->session.TakeEvents();
    auto events = std::make_unique<MervakStandinEvents>();
    events->storage.resize(received.size());
    events->views.resize(received.size());
    for (std::size_t i = 0; i < received.size(); ++i) Fill(events->storage[i], events->views[i], received[i]);
    return events.release();
}

uint32_t MervakStandinEventCount(const MervakStandinEvents* events) {
    return events == nullptr ? 0 : static_cast<std::uint32_t>(events->views.size());
}

const MervakStandinEvent* MervakStandinEventAt(const MervakStandinEvents* events, uint32_t index) {
    if (events == nullptr || index >= events->views.size()) return nullptr;
    return &events->views[index];
}

void MervakStandinFreeEvents(MervakStandinEvents* events) {
    delete events;
}

void MervakStandinFailNextRegister(uint32_t status) {
    mervak::standin::FailNextEventRegister(status);
}

}  // extern "C"
