// What the page-edge tests need of the program that runs them: memory next
// to pages that fault on any access, and the message block of the last event
// the DLL handed to the platform, recorded on its way to the stand-in. One
// implementation of each per way of running the DLL: the memory by platform
// (POSIX, Windows), the recording by how the DLL's imports are bound.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace mervak::test {

// Readable and writable pages between two that fault on any access
// (PROT_NONE, PAGE_NOACCESS).
class GuardedPages {
public:
    explicit GuardedPages(std::size_t readableBytes);  // rounded up to whole pages
    ~GuardedPages();
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    // Right after the leading unreadable page; nullptr if none could be made.
    std::uint8_t* begin() const { return begin_; }
    // Right before the trailing unreadable page.
    std::uint8_t* end() const { return begin_ + readableBytes_; }

private:
    void* mapping_ = nullptr;
    std::uint8_t* begin_ = nullptr;
    std::size_t readableBytes_ = 0;
};

struct HandedMessage {
    std::uint64_t address = 0;
    std::uint32_t size = 0;
    int events = 0;  // events handed since the last call
};

// Called by the runner's EventWriteTransfer for every event the DLL hands
// to the platform (support/handed_message.cpp).
void RecordHandedMessage(std::uint32_t dataCount, const platform::EventDataDescriptor* data);

// The message block (the third) of the last event handed to the platform
// since the last call, and how many events were handed.
HandedMessage TakeHandedMessage();

}  // namespace mervak::test
