#include "provider/provider_state.h"

namespace mervak::provider {

namespace {

constexpr std::uint32_t kControlDisable = 0;
constexpr std::uint32_t kControlEnable = 1;

constinit platform::OnceFlag registrationOnce;
// What the platform's enable requests reach: constant, like the catalogue.
constinit const platform::EnableTarget enableTarget{EnableCallback, &providerState};

constexpr std::uint32_t LevelBoundFor(std::uint8_t level) {
    return level == 0 ? 256u : level + 1u;  // level 0 means every level
}

void RegisterAndMarkDone() {
    RegisterProvider();
    registeredOnce.store(1, std::memory_order_release);
}

}  // namespace

void RegisterProvider() {
    const platform::Guid providerId = ProviderGuidBeforeTraits();
    const platform::Status status =
        platform::EventRegister(&providerId, &enableTarget, &providerState.registrationHandle);
    if (status != platform::kSuccess) return;
    platform::EventSetInformation(providerState.registrationHandle, platform::kEventProviderSetTraits,
                                  providerState.traits.bytes, providerState.traits.size);
}

// Calls arriving while another thread registers sleep in the platform's
// wait: none may go on before registration, and an enable delivered inside
// it, have finished.
void RegisterOnce() {
    platform::RunOnce(registrationOnce, RegisterAndMarkDone);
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
