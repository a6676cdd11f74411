// The seam bound to the stand-in trace facility, and to POSIX for the
// one-time initialisation (string lengths: string_length.cpp).
#include <pthread.h>

#include "platform/platform.h"
#include "platform/standin/trace_facility.h"

namespace mervak::platform {

Status EventRegister(const Guid* providerId, const EnableTarget* target, RegistrationHandle* handle) {
    return standin::EventRegister(providerId, target->callback, target->context, handle);
}

Status EventUnregister(RegistrationHandle handle) {
    return standin::EventUnregister(handle);
}

Status EventSetInformation(RegistrationHandle handle, std::uint32_t informationClass, const void* information,
                           std::uint32_t size) {
    return standin::EventSetInformation(handle, informationClass, information, size);
}

Status EventWriteTransfer(RegistrationHandle handle, const EventDescriptor* descriptor,
                          const Guid* activityId, const Guid* relatedActivityId, std::uint32_t dataCount,
                          const EventDataDescriptor* data) {
    return standin::EventWriteTransfer(handle, descriptor, activityId, relatedActivityId, dataCount, data);
}

// pthread_once blocks waiters in the kernel until the routine has returned.
static_assert(sizeof(pthread_once_t) <= sizeof(OnceFlag) && alignof(pthread_once_t) <= alignof(OnceFlag));
static_assert(PTHREAD_ONCE_INIT == 0, "a zeroed OnceFlag must be a fresh pthread_once_t");

void RunOnce(OnceFlag& once, void (*routine)()) {
    pthread_once(reinterpret_cast<pthread_once_t*>(&once), routine);
}

}  // namespace mervak::platform
