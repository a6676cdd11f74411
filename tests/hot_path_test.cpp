// The product alone, on a seam that counts: no path allocates, and a
// disabled call neither reads its message nor calls the platform.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "MervakLogLib.h"
#include "support/allocation_counter.h"
#include "support/counting_platform.h"

namespace mervak::test {
namespace {

// A page that faults on any access: a message there must never be read.
const char* UnreadablePage() {
    const long pageSize = sysconf(_SC_PAGESIZE);
    void* page =
        mmap(nullptr, static_cast<std::size_t>(pageSize), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : static_cast<const char*>(page);
}

TEST(HotPath, TheSelfTestCountsAllocations) {
    static void* volatile escaped;  // keeps the compiler from eliding the pairs
    AllocationCounter counter;
    escaped = malloc(8);
    free(escaped);
    const int afterMalloc = counter.Count();
    escaped = new int(1);
    delete static_cast<int*>(escaped);
    const int afterNew = counter.Count();
    EXPECT_GE(afterMalloc, 1);
    EXPECT_GT(afterNew, afterMalloc);
}

TEST(HotPath, NoPathAllocates) {
    ASSERT_EQ(countingPlatform.eventRegister, 0) << "needs a fresh process: run it through ctest";
    int counted = 0;
    {
        AllocationCounter counter;
        TraceLoggerWriteA("registers", 0);  // registration, disabled
        countingPlatform.Enable(4);
        TraceLoggerWriteA("enabled", 4);
        TraceLoggerWriteW(u"enabled", 4);
        TraceLoggerWriteA(nullptr, 3);
        TraceLoggerWriteW(nullptr, 3);
        TraceLoggerWriteA("invalid type", 9);
        countingPlatform.Enable(1);
        TraceLoggerWriteW(u"above the level", 2);
        countingPlatform.Disable();
        TraceLoggerWriteA("disabled", 0);
        counted = counter.Count();
    }
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(countingPlatform.eventRegister, 1);
    EXPECT_EQ(countingPlatform.eventWriteTransfer, 4);
}

TEST(HotPath, ADisabledCallReadsNoStringAndCallsNoPlatform) {
    const char* unreadable = UnreadablePage();
    ASSERT_NE(unreadable, nullptr);
    const auto* unreadableWide = reinterpret_cast<const TRACELOGGER_WCHAR*>(unreadable);
    TraceLoggerWriteA("registers", 0);
    const int before = countingPlatform.PlatformCalls();

    for (std::int32_t logType : {-1, 0, 3, 4, 5, INT32_MIN, INT32_MAX}) {  // provider disabled
        TraceLoggerWriteA(unreadable, logType);
        TraceLoggerWriteW(unreadableWide, logType);
    }
    countingPlatform.Enable(2);
    for (std::int32_t logType : {3, 4, 5, -1}) {  // above the enabled level, or invalid
        TraceLoggerWriteA(unreadable, logType);
        TraceLoggerWriteW(unreadableWide, logType);
    }
    EXPECT_EQ(countingPlatform.PlatformCalls(), before);

    TraceLoggerWriteA("written", 2);
    EXPECT_EQ(countingPlatform.eventWriteTransfer, 1);
    EXPECT_EQ(countingPlatform.lastPayloadSize, 8u);
}

}  // namespace
}  // namespace mervak::test
