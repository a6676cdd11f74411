// The provider's registration and the enable state that sessions control.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "provider/catalogue.h"

namespace mervak::provider {

struct ProviderState {
    // 0 while disabled; otherwise the enabled level + 1, or 256 for level 0.
    // The only value host threads and the platform share: relaxed loads and
    // stores of one 32-bit word, no lock.
    std::atomic<std::uint32_t> levelBound{0};
    // Written by EventRegister, before any write can read it.
    platform::RegistrationHandle registrationHandle = 0;
    // Constant, so not stored here: the record holds only what changes at
    // run time, and no constant is loaded from writable memory.
    static constexpr const ProviderTraits& traits = providerTraits;
};

// The one record of this process. Inline variables, so that every user sees
// the definition and reaches it with a direct load.
inline constinit ProviderState providerState;

// Registers providerState with the platform and sets its traits. The outcome
// shows only in whether the platform ever calls EnableCallback. Called once.
void RegisterProvider();

// Set (non-zero) once the first registration attempt has finished, whatever
// its outcome. A byte compared in memory: the first test of every call.
inline constinit std::atomic<std::uint8_t> registeredOnce{0};

// Makes the first registration attempt of the process, or waits for the one
// under way on another thread. Callers test registeredOnce first.
void RegisterOnce();

// Ends the registration, if there is one: afterwards no enable callback can
// reach this module. Only for a module about to be unloaded.
void UnregisterProvider();

// The platform's enable callback; context is the ProviderState.
void EnableCallback(const platform::Guid* sourceId, std::uint32_t controlCode, std::uint8_t level,
                    std::uint64_t matchAnyKeyword, std::uint64_t matchAllKeyword,
                    platform::EventFilterDescriptor* filterData, void* context);

inline bool IsLevelEnabled(const ProviderState& state, std::uint32_t level) {
    return level < state.levelBound.load(std::memory_order_relaxed);
}

}  // namespace mervak::provider
