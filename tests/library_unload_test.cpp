// The Linux library unloaded by its host (dlclose) while the process goes
// on, as a host frees the DLL: no enable request may then reach its code.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "support/capture.h"

namespace mervak::test {
namespace {

using WriteA = void (*)(const char*, std::int32_t);

TEST(LibraryUnload, DlcloseEndsTheRegistrationAndAReloadRegistersAfresh) {
    Session session;
    session.EnableProvider(kMervakGuid, 4);
    for (const char* message : {"first load", "second load"}) {
        SCOPED_TRACE(message);
        void* library = dlopen(MERVAK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto write = reinterpret_cast<WriteA>(dlsym(library, "TraceLoggerWriteA"));
        ASSERT_NE(write, nullptr) << dlerror();
        write(message, 3);
        EXPECT_EQ(standin::RegistrationCount(kMervakGuid), 1);

        ASSERT_EQ(dlclose(library), 0) << dlerror();
        ASSERT_EQ(dlopen(MERVAK_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "dlclose left the code loaded";
        EXPECT_EQ(standin::RegistrationCount(kMervakGuid), 0);
        // Into unloaded code, any of these would crash.
        session.EnableProvider(kMervakGuid, 0);
        standin::SendCaptureState(kMervakGuid);
        session.DisableProvider(kMervakGuid);
        session.EnableProvider(kMervakGuid, 4);
    }
    EXPECT_EQ(ShownEvents(session),
              (std::vector<std::string>{
                  "provider=\"Mervak\" event=\"Mervak\" level=3 Info(AnsiString)=\"first load\"",
                  "provider=\"Mervak\" event=\"Mervak\" level=3 Info(AnsiString)=\"second load\""}));
}

}  // namespace
}  // namespace mervak::test
