// A seam side for tests that must see the product alone: it counts calls,
// keeps the enable callback so a test can drive it, and allocates nothing.
#pragma once

#include <atomic>

#include "platform/platform.h"

namespace mervak::test {

struct CountingPlatform {
    std::atomic<int> eventRegister{0};
    std::atomic<int> eventUnregister{0};
    std::atomic<int> eventSetInformation{0};
    std::atomic<int> eventWriteTransfer{0};
    std::atomic<std::uint32_t> lastPayloadSize{0};
    const platform::EnableTarget* target = nullptr;

    void Enable(std::uint8_t level) { target->callback(nullptr, 1, level, 0, 0, nullptr, target->context); }
    void Disable() { target->callback(nullptr, 0, 0, 0, 0, nullptr, target->context); }
    int PlatformCalls() const {
        return eventRegister + eventUnregister + eventSetInformation + eventWriteTransfer;
    }
};

extern CountingPlatform countingPlatform;

}  // namespace mervak::test
