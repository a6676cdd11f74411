// The stand-in's C session API, as tests in other languages use it: through
// the shared library's exports, and from many threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "MervakLogLib.h"
#include "platform/standin/standin_sessions.h"
#include "platform/standin/trace_facility.h"
#include "support/capture.h"

extern "C" int LevelTakenFromPlainC(void);

namespace mervak::test {
namespace {

const char* const kMervakId = "{5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B}";

struct Field {
    std::string name;
    std::uint32_t inType;
    bool decoded;
    std::string value;
    bool operator==(const Field&) const = default;
};

struct Taken {
    std::string decodeError;  // "" when decoded
    std::string provider;
    std::string name;
    std::uint32_t level;
    std::vector<Field> fields;
    Bytes payload;
    bool operator==(const Taken&) const = default;
};

void PrintTo(const Taken& t, std::ostream* out) {
    *out << "{error=\"" << t.decodeError << "\" " << t.provider << "/" << t.name << " level " << t.level;
    for (const Field& f : t.fields) *out << " " << f.name << "(" << f.inType << ")=\"" << f.value << "\"";
    *out << " payload " << t.payload.size() << " bytes}";
}

// Copies a taken list out of the C structures, and frees it.
std::vector<Taken> Take(MervakStandinSession* session) {
    MervakStandinEvents* events = MervakStandinTakeEvents(session);
    std::vector<Taken> taken;
    for (std::uint32_t i = 0; i < MervakStandinEventCount(events); ++i) {
        const MervakStandinEvent& e = *MervakStandinEventAt(events, i);
        Taken t{e.decodeError ? e.decodeError : "",         e.providerName, e.eventName, e.level, {},
                Bytes(e.payload, e.payload + e.payloadSize)};
        for (std::uint32_t f = 0; f < e.fieldCount; ++f)
            t.fields.push_back(
                {e.fields[f].name, e.fields[f].inType, e.fields[f].decoded == 1, e.fields[f].value});
        taken.push_back(std::move(t));
    }
    EXPECT_EQ(MervakStandinEventAt(events, MervakStandinEventCount(events)), nullptr);
    MervakStandinFreeEvents(events);
    return taken;
}

TEST(StandinSessions, TakesWhatTheLibraryWroteAsTheConsumerShowsIt) {
    MervakStandinSession* session = MervakStandinStartSession(kMervakId, 3, 0, 0);
    ASSERT_NE(session, nullptr);
    const char16_t units[] = {u'a', 0xD83D, 0xDE00, 0xD800, u'z', 0};  // a, U+1F600, lone high, z
    TraceLoggerWriteW(Wide(units).c_str(), TRACELOGGER_INFO);
    TraceLoggerWriteA("caf\xE9", TRACELOGGER_ALWAYS);
    TraceLoggerWriteA("above the session's level", TRACELOGGER_DEBUG);

    const std::vector<Taken> expected = {
        {"",
         "Mervak",
         "Mervak",
         3,
         {{"Info", 1, true, "a\xF0\x9F\x98\x80\xEF\xBF\xBDz"}},
         {'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xD8, 'z', 0, 0, 0}},
        {"", "Mervak", "Mervak", 0, {{"Always", 2, true, "caf\xE9"}}, {'c', 'a', 'f', 0xE9, 0}},
    };
    EXPECT_EQ(Take(session), expected);
    // A take leaves nothing behind; later events are the next take's.
    EXPECT_TRUE(Take(session).empty());
    TraceLoggerWriteA("next", TRACELOGGER_CRITICAL);
    EXPECT_EQ(Take(session).size(), 1u);
    MervakStandinStopSession(session);
    EXPECT_EQ(LevelTakenFromPlainC(), 2);
}

TEST(StandinSessions, ProviderIdsInRegistryFormOnly) {
    const char* const accepted[] = {kMervakId, "5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B",
                                    "{5e2b7c91-0d4f-4a63-b8e5-17c9f2a04d6b}"};
    for (const char* id : accepted) {
        SCOPED_TRACE(id);
        MervakStandinSession* session = MervakStandinStartSession(id, 0, 0, 0);
        ASSERT_NE(session, nullptr);
        TraceLoggerWriteA("m", TRACELOGGER_DEBUG);
        EXPECT_EQ(Take(session).size(), 1u);  // the bytes are the provider's
        MervakStandinStopSession(session);
    }
    const char* const refused[] = {nullptr,
                                   "",
                                   "{5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B",
                                   "5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B}",
                                   "5E2B7C91-0D4F-4A63-B8E517C9F2A04D6B0",
                                   "5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6",
                                   "5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6BB",
                                   "5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6G",
                                   "5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D+B"};
    for (const char* id : refused) {
        SCOPED_TRACE(id ? id : "NULL");
        EXPECT_EQ(MervakStandinStartSession(id, 0, 0, 0), nullptr);
    }
}

TEST(StandinSessions, KeywordMasksAndEventsThatDoNotDecode) {
    // A provider of the test's own, without traits: its events have no
    // TraceLogging metadata to decode.
    const platform::Guid id = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    platform::RegistrationHandle handle = 0;
    ASSERT_EQ(standin::EventRegister(&id, nullptr, nullptr, &handle), platform::kSuccess);
    MervakStandinSession* keyed =
        MervakStandinStartSession("01234567-89ab-cdef-0123-456789abcdef", 5, 0x10, 0);
    ASSERT_NE(keyed, nullptr);
    const std::uint8_t payload[] = {'r', 'a', 'w'};
    const platform::EventDataDescriptor block{reinterpret_cast<std::uintptr_t>(payload), 3,
                                              platform::kEventData};
    for (std::uint64_t keyword : {0x01u, 0x30u}) {
        const platform::EventDescriptor descriptor{0, 0, 11, 4, 0, 0, keyword};
        EXPECT_EQ(standin::EventWriteTransfer(handle, &descriptor, nullptr, nullptr, 1, &block),
                  platform::kSuccess);
    }
    const std::vector<Taken> taken = Take(keyed);
    ASSERT_EQ(taken.size(), 1u);  // keyword 0x01 misses the match-any mask
    EXPECT_EQ(taken[0].decodeError, "no TraceLogging metadata (provider traits were never set)");
    EXPECT_EQ(taken[0].provider, "");
    EXPECT_TRUE(taken[0].fields.empty());
    EXPECT_EQ(taken[0].level, 4u);
    EXPECT_EQ(taken[0].payload, (Bytes{'r', 'a', 'w'}));
    MervakStandinStopSession(keyed);
    standin::EventUnregister(handle);
}

// Each thread runs sessions of its own while the others write; every
// session receives every thread's events, and its own in order.
TEST(StandinSessions, ManyThreadsStartTakeAndStopWhileOthersWrite) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            const std::string mine = "thread " + std::to_string(t);
            for (int round = 0; round < 30; ++round) {
                MervakStandinSession* session = MervakStandinStartSession(kMervakId, 4, 0, 0);
                ASSERT_NE(session, nullptr);
                std::vector<std::string> ownValues;
                for (int i = 0; i < 20; ++i) {
                    TraceLoggerWriteA((mine + " " + std::to_string(i)).c_str(), TRACELOGGER_DEBUG);
                    if (i % 5 == 4)
                        for (const Taken& taken : Take(session)) {
                            ASSERT_EQ(taken.decodeError, "");
                            ASSERT_EQ(taken.fields.size(), 1u);
                            if (taken.fields[0].value.starts_with(mine + " "))
                                ownValues.push_back(taken.fields[0].value);
                        }
                }
                std::vector<std::string> expected;
                for (int i = 0; i < 20; ++i) expected.push_back(mine + " " + std::to_string(i));
                EXPECT_EQ(ownValues, expected);
                MervakStandinStopSession(session);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace mervak::test
