// The seam bound to a sink that accepts every event and discards it, so the
// benchmark measures the library's own cost, not a trace facility's. It
// also exports the controls the benchmark needs to play the platform.
#include <pthread.h>

#include <cstdint>

#include "bench/bench_library.h"
#include "platform/platform.h"

namespace {
const mervak::platform::EnableTarget* enableTarget = nullptr;
}  // namespace

namespace mervak::platform {

Status EventRegister(const Guid*, const EnableTarget* target, RegistrationHandle* handle) {
    enableTarget = target;
    *handle = 1;
    return kSuccess;
}

Status EventUnregister(RegistrationHandle) {
    return kSuccess;
}

Status EventSetInformation(RegistrationHandle, std::uint32_t, const void*, std::uint32_t) {
    return kSuccess;
}

Status EventWriteTransfer(RegistrationHandle, const EventDescriptor*, const Guid*, const Guid*, std::uint32_t,
                          const EventDataDescriptor*) {
    return kSuccess;
}

void RunOnce(OnceFlag& once, void (*routine)()) {
    pthread_once(reinterpret_cast<pthread_once_t*>(&once), routine);
}

}  // namespace mervak::platform

extern "C" void MervakBenchEnable(std::uint8_t level) {
    if (enableTarget != nullptr)
        enableTarget->callback(nullptr, 1, level, 0, 0, nullptr, enableTarget->context);
}

extern "C" void MervakBenchDisable() {
    if (enableTarget != nullptr) enableTarget->callback(nullptr, 0, 0, 0, 0, nullptr, enableTarget->context);
}
