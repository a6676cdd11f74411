#include "loader/standin_imports.h"

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "pe_loader/win_abi.h"
#include "platform/standin/trace_facility.h"
#include "support/enable_callback.h"
#include "support/format_bytes.h"

namespace mervak::test {
namespace {

using platform::EventDataDescriptor;
using platform::EventDescriptor;
using platform::EventFilterDescriptor;
using platform::Guid;
using platform::RegistrationHandle;
using platform::Status;

// The stand-in calls callbacks of our convention; each registration's
// bridge calls the image's callback in the image's.
using CallbackBridge = ImageRegistration;

std::mutex bridgesLock;
std::map<RegistrationHandle, std::unique_ptr<CallbackBridge>> bridges;
CallbackBridge newestRegistration{};  // what the image handed EventRegister last

void CallIntoImage(const Guid* sourceId, std::uint32_t controlCode, std::uint8_t level,
                   std::uint64_t matchAnyKeyword, std::uint64_t matchAllKeyword,
                   EventFilterDescriptor* filterData, void* context) {
    const auto* bridge = static_cast<const CallbackBridge*>(context);
    bridge->callback(sourceId, controlCode, level, matchAnyKeyword, matchAllKeyword, filterData,
                     bridge->context);
}

MERVAK_WINAPI Status EventRegisterShim(const Guid* providerId, ImageEnableCallback callback, void* context,
                                       RegistrationHandle* handle) {
    auto bridge = std::make_unique<CallbackBridge>(CallbackBridge{callback, context});
    const Status status = standin::EventRegister(providerId, CallIntoImage, bridge.get(), handle);
    if (status == platform::kSuccess) {
        std::lock_guard lock(bridgesLock);
        newestRegistration = *bridge;
        bridges[*handle] = std::move(bridge);
    }
    return status;
}

MERVAK_WINAPI Status EventUnregisterShim(RegistrationHandle handle) {
    const Status status = standin::EventUnregister(handle);  // waits out a callback in progress
    std::lock_guard lock(bridgesLock);
    bridges.erase(handle);
    return status;
}

MERVAK_WINAPI Status EventSetInformationShim(RegistrationHandle handle, std::uint32_t informationClass,
                                             const void* information, std::uint32_t size) {
    return standin::EventSetInformation(handle, informationClass, information, size);
}

MERVAK_WINAPI Status EventWriteTransferShim(RegistrationHandle handle, const EventDescriptor* descriptor,
                                            const Guid* activityId, const Guid* relatedActivityId,
                                            std::uint32_t dataCount, const EventDataDescriptor* data) {
    return standin::EventWriteTransfer(handle, descriptor, activityId, relatedActivityId, dataCount, data);
}

// InitOnceExecuteOnce: the first caller runs the function while later ones
// sleep on a condition variable until it has returned; a function that
// fails leaves the once fresh for the next caller, as on the platform.
std::mutex onceLock;
std::condition_variable onceFinished;
ImageOnceRun newestOnceRun{};  // what the image handed InitOnceExecuteOnce last

MERVAK_WINAPI std::int32_t InitOnceExecuteOnceShim(void* initOnce, pe::InitOnceFn function, void* parameter,
                                                   void** context) {
    enum : std::uintptr_t { kFresh = 0, kRunning = 1, kDone = 2 };
    auto& state = *static_cast<std::uintptr_t*>(initOnce);  // INIT_ONCE: one pointer-sized word
    std::unique_lock lock(onceLock);
    newestOnceRun = {function, parameter};
    onceFinished.wait(lock, [&] { return state != kRunning; });
    if (state == kDone) return 1;
    state = kRunning;
    lock.unlock();
    const std::int32_t succeeded = function(initOnce, parameter, context);
    lock.lock();
    state = succeeded ? kDone : kFresh;
    onceFinished.notify_all();
    return succeeded;
}

const pe::LoadedImage::ImportBinding kBindings[] = {
    {"ADVAPI32.dll", "EventRegister", pe::AddressOf(&EventRegisterShim)},
    {"ADVAPI32.dll", "EventUnregister", pe::AddressOf(&EventUnregisterShim)},
    {"ADVAPI32.dll", "EventSetInformation", pe::AddressOf(&EventSetInformationShim)},
    {"ADVAPI32.dll", "EventWriteTransfer", pe::AddressOf(&EventWriteTransferShim)},
    {"KERNEL32.dll", "InitOnceExecuteOnce", pe::AddressOf(&InitOnceExecuteOnceShim)},
};

}  // namespace

std::span<const pe::LoadedImage::ImportBinding> StandinImports() {
    return kBindings;
}

ImageRegistration NewestImageRegistration() {
    std::lock_guard lock(bridgesLock);
    return newestRegistration;
}

ImageOnceRun NewestImageOnceRun() {
    std::lock_guard lock(onceLock);
    return newestOnceRun;
}

bool CallRegisteredEnableCallback(std::uint32_t controlCode, std::uint8_t level, CallbackContext context) {
    const ImageRegistration registered = NewestImageRegistration();
    if (registered.callback == nullptr) return false;
    registered.callback(&kMervakGuid, controlCode, level, 0, 0, nullptr,
                        context == CallbackContext::Registered ? registered.context : nullptr);
    return true;
}

std::string DllPath() {
    const char* path = std::getenv("MERVAK_DLL");
    return path != nullptr ? path : "";
}

std::string WatchPath() {
    const std::string dll = DllPath();
    return dll.substr(0, dll.find_last_of('/') + 1) + "mervak-watch.exe";
}

}  // namespace mervak::test
