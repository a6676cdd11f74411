// The listener of include/mervak/listener.h on the stand-in's libadvapi32:
// for each set of session requests, the log types it calls enabled are those
// the library writes.
#include "mervak/listener.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "support/capture.h"

extern "C" int ListenerAnswersFromPlainC(int32_t logType);
extern "C" void LogQueueDepthFromPlainC(int depth);

namespace mervak::test {
namespace {

constexpr platform::Guid kMervak = {
    0x5E2B7C91, 0x0D4F, 0x4A63, {0xB8, 0xE5, 0x17, 0xC9, 0xF2, 0xA0, 0x4D, 0x6B}};
constexpr std::size_t kLogTypes = 5;
using PerLogType = std::array<bool, kLogTypes>;

// One session's request: enable at a level; then possibly disable the
// provider again, or stop the session.
struct Request {
    std::uint8_t level;
    enum { Keep, Disable, Stop } then = Keep;
};

struct Case {
    const char* name;
    std::vector<Request> requests;
    PerLogType written;  // Always, Exception, Critical, Info, Debug
};

const Case kCases[] = {
    {"no_session", {}, {false, false, false, false, false}},
    {"level_0", {{0}}, {true, true, true, true, true}},
    {"level_1", {{1}}, {true, true, false, false, false}},
    {"level_2", {{2}}, {true, true, true, false, false}},
    {"level_3", {{3}}, {true, true, true, true, false}},
    {"level_4", {{4}}, {true, true, true, true, true}},
    {"level_5", {{5}}, {true, true, true, true, true}},
    {"level_255", {{255}}, {true, true, true, true, true}},
    {"disabled", {{4, Request::Disable}}, {false, false, false, false, false}},
    {"levels_1_and_3", {{1}, {3}}, {true, true, true, true, false}},
    {"levels_1_and_3_the_3_stopped", {{1}, {3, Request::Stop}}, {true, true, false, false, false}},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class SessionRequests : public ::testing::TestWithParam<Case> {};

TEST_P(SessionRequests, ListenerCallsEnabledWhatTheLibraryWrites) {
    MervakListener listener{};
    MervakListenerStart(&listener);
    ASSERT_EQ(listener.started, 1u);

    std::vector<std::unique_ptr<Session>> sessions;
    for (const Request& request : GetParam().requests) {
        auto& session = *sessions.emplace_back(std::make_unique<Session>());
        session.EnableProvider(kMervak, request.level);
        if (request.then == Request::Disable) session.DisableProvider(kMervak);
        if (request.then == Request::Stop) sessions.back().reset();
    }

    PerLogType enabled{}, written{};
    for (std::size_t i = 0; i < kLogTypes; ++i) {
        const auto logType = static_cast<std::int32_t>(i);
        enabled[i] = MervakIsEnabled(&listener, logType) != 0;
        TraceLoggerWriteA(std::to_string(logType).c_str(), logType);
        for (const auto& session : sessions)
            if (session != nullptr && !session->TakeEvents().empty()) written[i] = true;
    }
    EXPECT_EQ(written, GetParam().written);
    EXPECT_EQ(enabled, written);
    MervakListenerStop(&listener);
}

INSTANTIATE_TEST_SUITE_P(Listener, SessionRequests, ::testing::ValuesIn(kCases),
                         [](const auto& request) { return std::string(request.param.name); });

TEST(Listener, ASessionStartedOrStoppedLaterChangesTheAnswerAtOnce) {
    MervakListener listener{};
    MervakListenerStart(&listener);
    EXPECT_EQ(MervakIsEnabled(&listener, TRACELOGGER_ALWAYS), 0);
    {
        Session session;
        session.EnableProvider(kMervak, TRACELOGGER_CRITICAL);
        EXPECT_NE(MervakIsEnabled(&listener, TRACELOGGER_CRITICAL), 0);
        EXPECT_EQ(MervakIsEnabled(&listener, TRACELOGGER_INFO), 0);
    }
    EXPECT_EQ(MervakIsEnabled(&listener, TRACELOGGER_ALWAYS), 0);
    MervakListenerStop(&listener);
}

TEST(Listener, LogTypesOutsideZeroToFourAreNeverEnabled) {
    Session session;
    session.EnableProvider(kMervak, 0);
    MervakListener listener{};
    MervakListenerStart(&listener);
    for (const std::int32_t logType : {-1, 5, 255, 256, INT32_MIN, INT32_MAX})
        EXPECT_EQ(MervakIsEnabled(&listener, logType), 0) << logType;
    MervakListenerStop(&listener);
}

// Registration happens once per process, and this is the process's first.
TEST(Listener, StartRegistersTheListenerAndTheLibraryAndWritesNothing) {
    ASSERT_EQ(standin::Calls().eventRegister, 0) << "needs a fresh process: run it through ctest";
    Session session;
    session.EnableProvider(kMervak, 0);
    MervakListener listener{};
    MervakListenerStart(&listener);
    EXPECT_EQ(standin::Calls().eventRegister, 2);
    EXPECT_EQ(standin::Calls().eventWriteTransfer, 0);
    EXPECT_TRUE(session.Events().empty());
    // No callback: the listener is not among the registrations a session calls.
    EXPECT_EQ(standin::RegistrationCount(kMervak), 1);
    MervakListenerStop(&listener);
    EXPECT_EQ(listener.started, 0u);
    EXPECT_EQ(standin::Calls().eventUnregister, 1);
}

TEST(Listener, OneThatCannotRegisterCallsEveryLogTypeEnabled) {
    standin::FailNextEventRegister(5);  // ERROR_ACCESS_DENIED
    MervakListener listener{};
    MervakListenerStart(&listener);
    EXPECT_EQ(listener.started, 0u);
    for (std::int32_t logType = 0; logType < 5; ++logType) EXPECT_NE(MervakIsEnabled(&listener, logType), 0);
    MervakListenerStop(&listener);  // a no-op
}

TEST(Listener, ThePlatformCallsAnswerAsDocumentedForBadHandles) {
    Session session;
    session.EnableProvider(kMervak, 0);
    EXPECT_EQ(EventProviderEnabled(0, 0, 0), 0);
    std::uint64_t registration = 0;
    ASSERT_EQ(EventRegister(&kMervak, nullptr, nullptr, &registration), 0u);
    EXPECT_NE(EventProviderEnabled(registration, 4, 0), 0);
    EXPECT_EQ(EventUnregister(registration), 0u);
    EXPECT_EQ(EventProviderEnabled(registration, 4, 0), 0);
    EXPECT_EQ(EventUnregister(registration), 6u);  // ERROR_INVALID_HANDLE
}

TEST(Listener, TheHeaderServesPlainC) {
    Session session;
    session.EnableProvider(kMervak, TRACELOGGER_INFO);
    EXPECT_NE(ListenerAnswersFromPlainC(TRACELOGGER_INFO), 0);
    EXPECT_EQ(ListenerAnswersFromPlainC(TRACELOGGER_DEBUG), 0);
}

// The example of docs/c-cpp.md: the message is made and written only while
// a session enables Debug.
TEST(Listener, ThePagesExampleWritesOnlyWhatASessionEnables) {
    Session session;
    session.EnableProvider(kMervak, TRACELOGGER_INFO);
    LogQueueDepthFromPlainC(6);
    EXPECT_TRUE(session.TakeEvents().empty());
    session.EnableProvider(kMervak, TRACELOGGER_DEBUG);
    LogQueueDepthFromPlainC(7);
    const std::vector<standin::ReceivedEvent> events = session.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Shown(events[0]),
              R"(provider="Mervak" event="Mervak" level=4 Debug(AnsiString)="queue depth 7")");
}

}  // namespace
}  // namespace mervak::test
