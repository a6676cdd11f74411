// The seam bound to a sink that accepts every event and discards it, so the
// benchmark measures the library's own cost, not a trace facility's. It
// also exports the controls the benchmark needs to play the platform.
#include <cstdint>

#include "bench/bench_library.h"
#include "platform/etw.h"

namespace {
mervak::platform::EnableCallbackFn enableCallback = nullptr;
void* enableContext = nullptr;
}  // namespace

namespace mervak::platform {

Status EventRegister(const Guid*, EnableCallbackFn callback, void* context, RegistrationHandle* handle) {
    enableCallback = callback;
    enableContext = context;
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

}  // namespace mervak::platform

extern "C" void MervakBenchEnable(std::uint8_t level) {
    if (enableCallback != nullptr) enableCallback(nullptr, 1, level, 0, 0, nullptr, enableContext);
}

extern "C" void MervakBenchDisable() {
    if (enableCallback != nullptr) enableCallback(nullptr, 0, 0, 0, 0, nullptr, enableContext);
}
