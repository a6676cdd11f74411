// The enable callback that the DLL handed EventRegister, called as the
// platform may call it: with any control code and level, with the
// registered context or with none. One definition per host: from the
// stand-in's record (natively and under Wine), or the image's own callback
// as the PE test loader received it.
#pragma once

#include <cstdint>

namespace mervak::test {

enum class CallbackContext { Registered, Null };

// False when nothing is registered yet.
bool CallRegisteredEnableCallback(std::uint32_t controlCode, std::uint8_t level, CallbackContext context);

}  // namespace mervak::test
