// Messages against pages that fault on any access, through the exports: the
// DLL measures each without touching a page that holds no byte of it, and
// hands the platform the caller's own bytes, the length plus the NUL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/capture.h"
#include "support/page_edge.h"

namespace mervak::test {
namespace {

struct Kind {
    const char* name;
    std::size_t unitBytes;
    std::size_t startParity;  // of the message's address: UTF-16 at even and odd ones
};
constexpr Kind kKinds[] = {{"A", 1, 0}, {"W", 2, 0}, {"W at an odd address", 2, 1}};

constexpr std::size_t kLongestShort = 96;  // units: past a line of 64 bytes and a block
constexpr std::size_t kLongBytes = 65000;

// Code units with a zero byte of either half (and none with both), so that
// a lane test that looks at bytes alone would find NULs that are not there.
constexpr std::uint16_t kWideUnits[] = {0x0041, 0x4100, 0xD800, 0x00FF, 0xFF00};

// Writes a message of `units` code units, then its NUL, at `at`.
void Fill(std::uint8_t* at, std::size_t units, std::size_t unitBytes) {
    for (std::size_t i = 0; i < units; ++i) {
        if (unitBytes == 1) {
            at[i] = static_cast<std::uint8_t>('a' + i % 26);
        } else {
            const std::uint16_t unit = kWideUnits[i % std::size(kWideUnits)];
            at[2 * i] = static_cast<std::uint8_t>(unit);
            at[2 * i + 1] = static_cast<std::uint8_t>(unit >> 8);
        }
    }
    std::memset(at + units * unitBytes, 0, unitBytes);
}

void ZeroAll(const GuardedPages& pages) {
    std::memset(pages.begin(), 0, static_cast<std::size_t>(pages.end() - pages.begin()));
}

class PageEdge : public testing::Test {
protected:
    void SetUp() override { session_.EnableProvider(kMervakGuid, 4); }

    // Writes the message through the export of its unit size and expects one
    // event, whose message block is the caller's bytes up to the NUL's last.
    static void WriteAndExpectHandedWhole(std::uint8_t* at, std::size_t units, const Kind& kind) {
        Fill(at, units, kind.unitBytes);
        TakeHandedMessage();
        if (kind.unitBytes == 1)
            TraceLoggerWriteA(reinterpret_cast<const char*>(at), TRACELOGGER_INFO);
        else
            TraceLoggerWriteW(reinterpret_cast<const TRACELOGGER_WCHAR*>(at), TRACELOGGER_INFO);
        const HandedMessage handed = TakeHandedMessage();
        EXPECT_EQ(handed.events, 1);
        EXPECT_EQ(handed.address, reinterpret_cast<std::uintptr_t>(at));
        EXPECT_EQ(handed.size, (units + 1) * kind.unitBytes);
    }

    Session session_;
};

TEST_F(PageEdge, MessagesEndingRightBeforeAnUnreadablePage) {
    GuardedPages pages(2 * kLongestShort + 2);
    ASSERT_NE(pages.begin(), nullptr);
    for (const Kind& kind : kKinds) {
        for (std::size_t units = 0; units <= kLongestShort && !HasFailure(); ++units) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(units) + " units");
            ZeroAll(pages);  // NULs before the start
            // The NUL's last byte is the last readable one, or at an odd
            // address the one before it.
            WriteAndExpectHandedWhole(pages.end() - (units + 1) * kind.unitBytes - kind.startParity, units,
                                      kind);
        }
    }
}

TEST_F(PageEdge, MessagesStartingRightAfterAnUnreadablePage) {
    GuardedPages pages(1);
    ASSERT_NE(pages.begin(), nullptr);
    const std::size_t lengths[] = {0, 1, 2, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 200};
    for (const Kind& kind : {kKinds[0], kKinds[1]}) {
        // UTF-16 at odd offsets too: those are odd addresses.
        for (std::size_t offset = 0; offset < 64 && !HasFailure(); ++offset) {
            for (std::size_t units : lengths) {
                SCOPED_TRACE(std::string(kind.name) + " at offset " + std::to_string(offset) + ", " +
                             std::to_string(units) + " units");
                ZeroAll(pages);  // NULs before the start
                WriteAndExpectHandedWhole(pages.begin() + offset, units, kind);
            }
        }
    }
}

TEST_F(PageEdge, MessagesOf65000BytesAtBothEdges) {
    GuardedPages pages(kLongBytes + 2 + 1);
    ASSERT_NE(pages.begin(), nullptr);
    for (const Kind& kind : kKinds) {
        const std::size_t units = kLongBytes / kind.unitBytes;
        SCOPED_TRACE(kind.name);
        WriteAndExpectHandedWhole(pages.begin() + kind.startParity, units, kind);
        WriteAndExpectHandedWhole(pages.end() - (units + 1) * kind.unitBytes - kind.startParity, units, kind);
    }
}

}  // namespace
}  // namespace mervak::test
