#include "support/counting_platform.h"

#include <pthread.h>

namespace mervak::test {
CountingPlatform countingPlatform;
}

namespace mervak::platform {

using test::countingPlatform;

Status EventRegister(const Guid*, const EnableTarget* target, RegistrationHandle* handle) {
    ++countingPlatform.eventRegister;
    countingPlatform.target = target;
    *handle = 1;
    return kSuccess;
}

Status EventUnregister(RegistrationHandle) {
    ++countingPlatform.eventUnregister;
    return kSuccess;
}

Status EventSetInformation(RegistrationHandle, std::uint32_t, const void*, std::uint32_t) {
    ++countingPlatform.eventSetInformation;
    return kSuccess;
}

Status EventWriteTransfer(RegistrationHandle, const EventDescriptor*, const Guid*, const Guid*,
                          std::uint32_t dataCount, const EventDataDescriptor* data) {
    ++countingPlatform.eventWriteTransfer;
    countingPlatform.lastPayloadSize = dataCount == 3 ? data[2].size : 0;
    return kSuccess;
}

void RunOnce(OnceFlag& once, void (*routine)()) {
    pthread_once(reinterpret_cast<pthread_once_t*>(&once), routine);
}

}  // namespace mervak::platform
