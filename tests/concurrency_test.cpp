// Enable and disable requests arrive on another thread while many threads
// write. Run under ThreadSanitizer, this proves the shared state race-free.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "support/capture.h"

namespace mervak::test {
namespace {

TEST(Concurrency, WritersAndEnableRequestsOnOtherThreads) {
    Session session;
    std::atomic<bool> stop{false};
    std::thread controller([&] {
        const std::uint8_t levels[] = {0, 1, 3, 4, 255};
        for (int round = 0; round < 200; ++round) {
            session.EnableProvider(kMervakGuid, levels[round % 5]);
            if (round % 7 == 0) standin::SendCaptureState(kMervakGuid);
            if (round % 3 == 0) session.DisableProvider(kMervakGuid);
        }
        stop = true;
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 6; ++w) {
        writers.emplace_back([&stop, w] {
            for (int i = 0; i < 20000 && (!stop || i < 200); ++i) {
                TraceLoggerWriteA("narrow", (i + w) % 6);
                TraceLoggerWriteW(Wide(u"wide").c_str(), (i * 3 + w) % 6);
            }
        });
    }
    controller.join();
    for (auto& writer : writers) writer.join();

    for (const auto& event : session.Events()) {
        const DecodedEvent decoded = DecodeOrFail(event);
        ASSERT_EQ(decoded.fields.size(), 1u);
        EXPECT_LE(decoded.level, 4);
        EXPECT_TRUE(decoded.fields[0].ansiValue == "narrow" || decoded.fields[0].unicodeValue == u"wide");
    }
    session.DisableProvider(kMervakGuid);
    const std::size_t settled = session.Events().size();
    TraceLoggerWriteA("after", 0);
    EXPECT_EQ(session.Events().size(), settled);
}

// A host whose threads come and go while a session listens: every thread
// start and end reaches a loaded module's entry point on Windows, and the
// library must neither mind nor lose an event.
TEST(Concurrency, ThreadsThatComeAndGoEachWriteAndEveryEventArrives) {
    Session session;
    session.EnableProvider(kMervakGuid, 4);
    constexpr int kRounds = 40;
    constexpr int kThreadsPerRound = 8;
    std::set<std::string> expected;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreadsPerRound; ++t) {
            const std::string message = "round " + std::to_string(round) + " thread " + std::to_string(t);
            expected.insert(message + " A");
            expected.insert(message + " W");
            threads.emplace_back([message] {
                TraceLoggerWriteA((message + " A").c_str(), 3);
                TraceLoggerWriteW(Wide(message + " W").c_str(), 4);
            });
        }
        for (auto& thread : threads) thread.join();
    }
    std::set<std::string> received;
    for (const auto& event : session.Events()) {
        const DecodedEvent decoded = DecodeOrFail(event);
        ASSERT_EQ(decoded.fields.size(), 1u);
        const auto& field = decoded.fields[0];
        received.insert(field.inType == kAnsiString ? field.ansiValue : standin::ToUtf8(field.unicodeValue));
    }
    EXPECT_EQ(received, expected);
    EXPECT_EQ(session.Events().size(), expected.size());
}

}  // namespace
}  // namespace mervak::test
