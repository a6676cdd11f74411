// A host that loads and frees the DLL while its process goes on: once freed,
// no enable request may reach the unloaded code.
#include <gtest/gtest.h>
#include <windows.h>

#include "support/capture.h"
#include "windows/standin_imports.h"

namespace mervak::test {
namespace {

using WriteA = void (*)(const char*, std::int32_t);

class LoadedDll {
public:
    LoadedDll() : module_(LoadLibraryW(L"MervakLogLib.dll")) {
        EXPECT_NE(module_, nullptr);
        EXPECT_EQ(RouteEtwImportsToStandin(module_), 4);
    }
    WriteA writeA() const {
        const FARPROC function = GetProcAddress(module_, "TraceLoggerWriteA");
        return reinterpret_cast<WriteA>(reinterpret_cast<void (*)()>(function));
    }
    void Free() {
        EXPECT_TRUE(FreeLibrary(module_));
        EXPECT_EQ(GetModuleHandleW(L"MervakLogLib.dll"), nullptr) << "still loaded";
    }

private:
    HMODULE module_;
};

// Enable, disable and capture-state requests: into freed code, any would crash.
void SendEveryRequest(Session& session) {
    session.EnableProvider(kMervakGuid, 0);
    standin::SendCaptureState(kMervakGuid);
    session.DisableProvider(kMervakGuid);
    session.EnableProvider(kMervakGuid, 4);
}

TEST(Unload, FreeingTheLibraryEndsItsRegistration) {
    Session session;
    session.EnableProvider(kMervakGuid, 4);
    LoadedDll dll;
    EXPECT_EQ(standin::Calls().eventRegister, 0) << "loading registers nothing";
    dll.writeA()("before unload", 3);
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
    LoadedDll dll;
    dll.Free();
    const standin::CallCounts calls = standin::Calls();
    EXPECT_EQ(
        calls.eventRegister + calls.eventUnregister + calls.eventSetInformation + calls.eventWriteTransfer,
        0);
}

TEST(Unload, AReloadedLibraryRegistersAfresh) {
    Session session;
    session.EnableProvider(kMervakGuid, 1);
    for (const char* message : {"first load", "second load"}) {
        LoadedDll dll;
        dll.writeA()(message, 1);
        dll.Free();
        SendEveryRequest(session);
        session.EnableProvider(kMervakGuid, 1);
    }
    EXPECT_EQ(standin::Calls().eventRegister, 2);
    EXPECT_EQ(standin::Calls().eventUnregister, 2);
    EXPECT_EQ(session.Events().size(), 2u);
}

}  // namespace
}  // namespace mervak::test
