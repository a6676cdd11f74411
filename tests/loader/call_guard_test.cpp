// The loader's Control Flow Guard on the shipped DLL (MERVAK_DLL): once
// loaded, the image's guarded calls go through the loader's check, which
// lets a call to a target of the image's function table through and ends
// the process at any other. Every other loader test runs its calls through
// the same check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loader/standin_imports.h"
#include "pe_loader/call_guard.h"
#include "pe_loader/pe_file.h"
#include "pe_loader/pe_loader.h"
#include "platform/standin/trace_facility.h"
#include "support/format_bytes.h"

namespace mervak::test {
namespace {

// A function of this program, not of the image.
void MERVAK_WINAPI HostFunction() {}

class CallGuard : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        file_ = pe::PeFile::Read(DllPath(), &error);
        ASSERT_TRUE(file_.has_value()) << "MERVAK_DLL='" << DllPath() << "': " << error;
        ASSERT_TRUE(file_->LoadConfiguration().has_value());
        image_ = pe::LoadedImage::Load(*file_, StandinImports(), &error);
        ASSERT_NE(image_, nullptr) << error;
    }

    const pe::LoadConfig& Config() const { return *file_->LoadConfiguration(); }
    std::uint8_t* Base() const { return image_->Base(); }

    void* SlotAt(std::uint32_t rva) const {
        void* held;
        std::memcpy(&held, Base() + rva, sizeof held);
        return held;
    }

    // Has the DLL register, and returns the callback and context it handed
    // EventRegister.
    ImageRegistration Registered() const {
        image_->ExportAs<pe::TraceLoggerWriteAFn>("TraceLoggerWriteA")("registers", 0);
        return NewestImageRegistration();
    }

    std::optional<pe::PeFile> file_;
    std::unique_ptr<pe::LoadedImage> image_;
};

TEST_F(CallGuard, TheImagesGuardSlotsHoldTheLoadersCheckAndDispatch) {
    ASSERT_NE(Config().guardCheckFunctionPointerRva, 0u);
    ASSERT_NE(Config().guardDispatchFunctionPointerRva, 0u);
    EXPECT_EQ(SlotAt(Config().guardCheckFunctionPointerRva), pe::GuardCheckThunk());
    EXPECT_EQ(SlotAt(Config().guardDispatchFunctionPointerRva), pe::GuardDispatchThunk());
}

// The same forwarding as the refused calls below, to the target the DLL
// registered itself: a disable request gets through to it, so nothing more
// is written.
TEST_F(CallGuard, LetsTheEnableCallbackReachATargetInTheFunctionTable) {
    standin::Session session;
    session.EnableProvider(kMervakGuid, 0);
    const ImageRegistration registered = Registered();
    ASSERT_NE(registered.callback, nullptr);
    const auto* own = static_cast<const ImageEnableTarget*>(registered.context);
    const std::uint32_t rva =
        static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(own->callback) - Base());
    const std::vector<std::uint32_t>& table = Config().guardFunctions;
    ASSERT_NE(std::find(table.begin(), table.end(), rva), table.end()) << pe::Hex(rva);
    ImageEnableTarget copy = *own;

    const auto writeA = image_->ExportAs<pe::TraceLoggerWriteAFn>("TraceLoggerWriteA");
    writeA("before", 0);
    const std::size_t written = session.Events().size();
    ASSERT_GE(written, 2u);
    registered.callback(&kMervakGuid, 0, 0, 0, 0, nullptr, &copy);
    writeA("after the disable", 0);
    EXPECT_EQ(session.Events().size(), written);
}

TEST_F(CallGuard, EndsTheProcessAtAnIndirectCallToATargetMissingFromTheFunctionTable) {
    const ImageRegistration registered = Registered();
    ASSERT_NE(registered.callback, nullptr);
    const std::uint32_t exportRva = file_->Exports().entries.front().rva;
    const auto inExport = reinterpret_cast<std::uintptr_t>(Base() + exportRva + 1);
    const auto host = reinterpret_cast<std::uintptr_t>(pe::AddressOf(&HostFunction));
    const struct {
        const char* what;
        std::uintptr_t target;
        std::string refusal;  // a regular expression
    } cases[] = {
        {"the middle of an export", inExport,
         "guard: indirect call to " + pe::Hex(inExport) +
             " is not a valid call target of MervakLogLib.dll \\(RVA " + pe::Hex(exportRva + 1) + "\\)\n"},
        {"a function of the host", host,
         "guard: indirect call to " + pe::Hex(host) + " lies in no guarded image\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageEnableTarget forged{reinterpret_cast<const void*>(c.target), nullptr};
        EXPECT_DEATH(registered.callback(&kMervakGuid, 1, 5, 0, 0, nullptr, &forged), c.refusal);
    }
}

// The platform's own guarded calls into an image (a thread's start, a
// trace's event callback), as the stand-ins make them: a valid target of the
// image passes, and so does one in no guarded image; any other ends the
// process.
TEST_F(CallGuard, CallbacksIntoAGuardedImageAreCheckedAsItsOwnCallsAre) {
    const std::vector<std::uint32_t>& table = Config().guardFunctions;
    ASSERT_FALSE(table.empty());
    pe::CheckCallbackTarget(Base() + table.front());
    pe::CheckCallbackTarget(pe::AddressOf(&HostFunction));
    std::uint32_t missing = table.front() + 1;
    while (std::find(table.begin(), table.end(), missing) != table.end()) ++missing;
    EXPECT_DEATH(pe::CheckCallbackTarget(Base() + missing),
                 "guard: indirect call to " + pe::Hex(reinterpret_cast<std::uintptr_t>(Base() + missing)) +
                     " is not a valid call target of MervakLogLib.dll \\(RVA " + pe::Hex(missing) + "\\)\n");
}

}  // namespace
}  // namespace mervak::test
