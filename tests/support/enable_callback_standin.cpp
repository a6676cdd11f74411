#include "platform/standin/trace_facility.h"
#include "support/enable_callback.h"
#include "support/format_bytes.h"

namespace mervak::test {

bool CallRegisteredEnableCallback(std::uint32_t controlCode, std::uint8_t level, CallbackContext context) {
    const standin::RegisteredCallback registered = standin::RegisteredCallbackOf(kMervakGuid);
    if (registered.callback == nullptr) return false;
    registered.callback(&kMervakGuid, controlCode, level, 0, 0, nullptr,
                        context == CallbackContext::Registered ? registered.context : nullptr);
    return true;
}

}  // namespace mervak::test
