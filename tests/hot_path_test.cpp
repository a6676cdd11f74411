// The product alone, on a seam that counts: no path allocates, and a
// disabled call neither reads its message nor calls the platform.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "MervakLogLib.h"
#include "support/counting_platform.h"

// ---- Allocation counting: every allocation function of this process -------
namespace {
// Plain words with builtin atomics: std::atomic's members would be
// instrumented, and these run before a sanitizer's runtime is ready.
bool countingAllocations = false;
int allocations = 0;
#define UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined", "thread")))
UNINSTRUMENTED void Count() {
    if (__atomic_load_n(&countingAllocations, __ATOMIC_RELAXED))
        __atomic_fetch_add(&allocations, 1, __ATOMIC_RELAXED);
}
}  // namespace

// Under a sanitizer its interceptors own the heap; otherwise the C library.
extern "C" void* __interceptor_malloc(std::size_t) __attribute__((weak));
extern "C" void* __interceptor_calloc(std::size_t, std::size_t) __attribute__((weak));
extern "C" void* __interceptor_realloc(void*, std::size_t) __attribute__((weak));
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

extern "C" UNINSTRUMENTED void* malloc(std::size_t size) {
    Count();
    return __interceptor_malloc ? __interceptor_malloc(size) : __libc_malloc(size);
}
extern "C" UNINSTRUMENTED void* calloc(std::size_t count, std::size_t size) {
    Count();
    return __interceptor_calloc ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}
extern "C" UNINSTRUMENTED void* realloc(void* pointer, std::size_t size) {
    Count();
    return __interceptor_realloc ? __interceptor_realloc(pointer, size) : __libc_realloc(pointer, size);
}
void* operator new(std::size_t size) {
    Count();
    if (void* p = malloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    Count();
    return malloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
// Replacement new takes its memory from malloc, so delete gives it back to free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    free(p);
}
void operator delete[](void* p) noexcept {
    free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    free(p);
}

namespace mervak::test {
namespace {

// Counts the allocations made while it lives; operator new, malloc, calloc
// and realloc each count once per call, even when one calls another.
class AllocationCounter {
public:
    AllocationCounter() {
        __atomic_store_n(&allocations, 0, __ATOMIC_RELAXED);
        __atomic_store_n(&countingAllocations, true, __ATOMIC_RELAXED);
    }
    ~AllocationCounter() { __atomic_store_n(&countingAllocations, false, __ATOMIC_RELAXED); }
    int Count() const { return __atomic_load_n(&allocations, __ATOMIC_RELAXED); }
};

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
