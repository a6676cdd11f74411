// A host that loads and frees the DLL while its process goes on: once freed,
// no enable request may reach the unloaded code. And the entry point, which
// decides that, does nothing in any other case.
#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/loaded_library.h"

namespace mervak::test {
namespace {

// Enable, disable and capture-state requests: into freed code, any would crash.
void SendEveryRequest(Session& session) {
    session.EnableProvider(kMervakGuid, 0);
    standin::SendCaptureState(kMervakGuid);
    session.DisableProvider(kMervakGuid);
    session.EnableProvider(kMervakGuid, 4);
}

int PlatformCalls() {
    const standin::CallCounts calls = standin::Calls();
    return calls.eventRegister + calls.eventUnregister + calls.eventSetInformation + calls.eventWriteTransfer;
}

TEST(Unload, FreeingTheLibraryEndsItsRegistration) {
    Session session;
    session.EnableProvider(kMervakGuid, 4);
    LoadedLibrary dll;
    EXPECT_EQ(standin::Calls().eventRegister, 0) << "loading registers nothing";
    dll.WriteA("before unload", 3);
    EXPECT_EQ(standin::RegistrationCount(kMervakGuid), 1);

    dll.Free();
    EXPECT_EQ(standin::Calls().eventUnregister, 1);
    EXPECT_EQ(standin::RegistrationCount(kMervakGuid), 0);
    SendEveryRequest(session);
    EXPECT_EQ(ShownEvents(session),
              (std::vector<std::string>{
                  "provider=\"Mervak\" event=\"Mervak\" level=3 Info(AnsiString)=\"before unload\""}));
}

TEST(Unload, ALibraryNeverCalledLeavesThePlatformUntouched) {
    LoadedLibrary dll;
    dll.Free();
    EXPECT_EQ(PlatformCalls(), 0);
}

TEST(Unload, AReloadedLibraryRegistersAfresh) {
    Session session;
    session.EnableProvider(kMervakGuid, 1);
    for (const char* message : {"first load", "second load"}) {
        LoadedLibrary dll;
        dll.WriteA(message, 1);
        dll.Free();
        SendEveryRequest(session);
        session.EnableProvider(kMervakGuid, 1);
    }
    EXPECT_EQ(standin::Calls().eventRegister, 2);
    EXPECT_EQ(standin::Calls().eventUnregister, 2);
    EXPECT_EQ(session.Events().size(), 2u);
}

TEST(DllMain, OnlyAProcessDetachByFreeLibraryEndsTheRegistration) {
    static int atExit;  // any non-null reserved: the process is ending
    struct Case {
        const char* what;
        std::uint32_t reason;
        void* reserved;
        bool endsRegistration;
    };
    const Case cases[] = {
        {"process attach", kProcessAttach, nullptr, false},
        {"process attach, static load", kProcessAttach, &atExit, false},
        {"thread attach", kThreadAttach, nullptr, false},
        {"thread detach", kThreadDetach, nullptr, false},
        {"process detach at process exit", kProcessDetach, &atExit, false},
        {"process detach by FreeLibrary", kProcessDetach, nullptr, true},
    };
    Session session;
    session.EnableProvider(kMervakGuid, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadedLibrary dll;
        dll.WriteA("registers", 0);
        ASSERT_EQ(standin::RegistrationCount(kMervakGuid), 1);
        const int callsBefore = PlatformCalls();
        const int unregistersBefore = standin::Calls().eventUnregister;

        EXPECT_EQ(dll.CallEntryPoint(c.reason, c.reserved), 1);

        if (c.endsRegistration) {
            EXPECT_EQ(standin::Calls().eventUnregister, unregistersBefore + 1);
            EXPECT_EQ(PlatformCalls(), callsBefore + 1) << "nothing but EventUnregister";
            EXPECT_EQ(standin::RegistrationCount(kMervakGuid), 0);
        } else {
            EXPECT_EQ(PlatformCalls(), callsBefore) << "the entry point called the platform";
            EXPECT_EQ(standin::RegistrationCount(kMervakGuid), 1);
        }
        dll.Free();
        ASSERT_EQ(standin::RegistrationCount(kMervakGuid), 0);
    }
}

TEST(DllMain, FreedBeforeAnyCallHasNothingToEnd) {
    LoadedLibrary dll;
    EXPECT_EQ(dll.CallEntryPoint(kProcessDetach, nullptr), 1);
    EXPECT_EQ(PlatformCalls(), 0);
}

}  // namespace
}  // namespace mervak::test
