// A seam side for tests that must see the product alone: it counts calls,
// keeps the enable callback so a test can drive it, and allocates nothing.
#pragma once

#include <atomic>

#include "platform/etw.h"

namespace mervak::test {

struct CountingPlatform {
    std::atomic<int> eventRegister{0};
    std::atomic<int> eventUnregister{0};
    std::atomic<int> eventSetInformation{0};
    std::atomic<int> eventWriteTransfer{0};
    std::atomic<std::uint32_t> lastPayloadSize{0};
    platform::EnableCallbackFn callback = nullptr;
    void* context = nullptr;

    void Enable(std::uint8_t level) { callback(nullptr, 1, level, 0, 0, nullptr, context); }
    void Disable() { callback(nullptr, 0, 0, 0, 0, nullptr, context); }
    int PlatformCalls() const {
        return eventRegister + eventUnregister + eventSetInformation + eventWriteTransfer;
    }
};

extern CountingPlatform countingPlatform;

}  // namespace mervak::test
