// The seam bound to the stand-in trace facility.
#include "platform/etw.h"
#include "platform/standin/trace_facility.h"

namespace mervak::platform {

Status EventRegister(const Guid* providerId, EnableCallbackFn callback, void* context,
                     RegistrationHandle* handle) {
    return standin::EventRegister(providerId, callback, context, handle);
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

}  // namespace mervak::platform
