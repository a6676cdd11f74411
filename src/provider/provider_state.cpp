#include "provider/provider_state.h"

#include <thread>

namespace mervak::provider {

namespace {

constexpr std::uint32_t kControlDisable = 0;
constexpr std::uint32_t kControlEnable = 1;

// Taken by the one thread that makes the first registration attempt.
constinit std::atomic_flag registrationClaimed;

constexpr std::uint32_t LevelBoundFor(std::uint8_t level) {
    return level == 0 ? 256u : level + 1u;  // level 0 means every level
}

}  // namespace

void RegisterProvider() {
    const platform::Guid providerId = ProviderGuidBeforeTraits();
    const platform::Status status = platform::EventRegister(&providerId, EnableCallback, &providerState,
                                                            &providerState.registrationHandle);
    if (status != platform::kSuccess) return;
    platform::EventSetInformation(providerState.registrationHandle, platform::kEventProviderSetTraits,
                                  providerState.traits.bytes, providerState.traits.size);
}

void RegisterOnce() {
    if (!registrationClaimed.test_and_set(std::memory_order_acquire)) {
        RegisterProvider();
        registeredOnce.store(true, std::memory_order_release);
        return;
    }
    // Another thread is registering. No call may go on before it has
    // finished (an enable may arrive inside it); it takes microseconds, so
    // yield rather than block. A lock or a thread-safe static would pull the
    // C++ runtime's exception machinery, and its demangler, into the DLL.
    while (!registeredOnce.load(std::memory_order_acquire)) std::this_thread::yield();
}

void UnregisterProvider() {
    if (providerState.registrationHandle != 0) platform::EventUnregister(providerState.registrationHandle);
}

void EnableCallback(const platform::Guid* /*sourceId*/, std::uint32_t controlCode, std::uint8_t level,
                    std::uint64_t /*matchAnyKeyword*/, std::uint64_t /*matchAllKeyword*/,
                    platform::EventFilterDescriptor* /*filterData*/, void* context) {
    if (context == nullptr) return;
    auto& state = *static_cast<ProviderState*>(context);
    if (controlCode == kControlDisable) {
        state.levelBound.store(0, std::memory_order_relaxed);
    } else if (controlCode == kControlEnable) {
        state.levelBound.store(LevelBoundFor(level), std::memory_order_relaxed);
    }
    // Other codes, such as 2 (capture state), change nothing: the provider
    // has no state to capture.
}

}  // namespace mervak::provider
