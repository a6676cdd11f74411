// The enable callback the DLL registers, called directly as the platform
// may call it, and what each request does to later writes.
#include <gtest/gtest.h>

#include <string>

#include "support/capture.h"
#include "support/enable_callback.h"

namespace mervak::test {
namespace {

// The log types a write of each type 0 to 4 gets through, as a string of
// digits: "0123" when 0 to 3 are written.
std::string TypesWritten(const Session& session) {
    const std::size_t before = session.Events().size();
    for (std::int32_t logType = 0; logType <= 4; ++logType) TraceLoggerWriteA("probe", logType);
    std::string written;
    const std::vector<ReceivedEvent> events = session.Events();
    for (std::size_t i = before; i < events.size(); ++i)
        written += std::to_string(events[i].descriptor.level);
    return written;
}

TEST(RegisteredCallback, FollowsEveryRequestThePlatformMayMakeAndIgnoresANullContext) {
    Session session;
    session.EnableProvider(kMervakGuid, 0);  // the session itself admits every level
    TraceLoggerWriteA("registers", 0);

    const std::uint32_t controlCodes[] = {0, 1, 2, 3, 0xFFFFFFFF};
    const std::uint8_t levels[] = {0, 1, 4, 5, 255};
    // What an enable (code 1) at each of those levels leaves written.
    const char* const enabledAt[] = {"01234", "01", "01234", "01234", "01234"};
    constexpr const char* kBefore = "0123";  // the state each case starts from: enabled at level 3

    for (CallbackContext context : {CallbackContext::Registered, CallbackContext::Null}) {
        for (std::uint32_t code : controlCodes) {
            for (std::size_t i = 0; i < std::size(levels); ++i) {
                SCOPED_TRACE("code " + std::to_string(code) + ", level " + std::to_string(levels[i]) +
                             (context == CallbackContext::Null ? ", null context" : ", registered context"));
                ASSERT_TRUE(CallRegisteredEnableCallback(1, 3, CallbackContext::Registered));
                ASSERT_EQ(TypesWritten(session), kBefore);

                ASSERT_TRUE(CallRegisteredEnableCallback(code, levels[i], context));

                std::string expected = kBefore;  // a null context, or a code that changes nothing
                if (context == CallbackContext::Registered && code == 0) expected = "";
                if (context == CallbackContext::Registered && code == 1) expected = enabledAt[i];
                EXPECT_EQ(TypesWritten(session), expected);
            }
        }
    }
}

}  // namespace
}  // namespace mervak::test
