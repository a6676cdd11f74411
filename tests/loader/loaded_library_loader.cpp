// LoadedLibrary through our PE test loader: the image is mapped, relocated
// and bound to the stand-in in this process, and its own code runs.
#include <gtest/gtest.h>

#include "loader/standin_imports.h"
#include "pe_loader/pe_file.h"
#include "pe_loader/pe_loader.h"
#include "pe_loader/win_abi.h"
#include "support/loaded_library.h"

namespace mervak::test {

struct LoadedLibrary::Module {
    std::unique_ptr<pe::LoadedImage> image;
};

namespace {

template <typename Function>
Function Resolve(const pe::LoadedImage& image, const char* name) {
    void* address = image.Export(name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Function>(address);
}

}  // namespace

LoadedLibrary::LoadedLibrary() : module_(std::make_unique<Module>()) {
    std::string error;
    const std::optional<pe::PeFile> file = pe::PeFile::Read(DllPath(), &error);
    EXPECT_TRUE(file.has_value()) << DllPath() << ": " << error;
    if (!file) return;
    module_->image = pe::LoadedImage::Load(*file, StandinImports(), &error);
    EXPECT_NE(module_->image, nullptr) << DllPath() << ": " << error;
}

LoadedLibrary::~LoadedLibrary() {
    if (module_->image != nullptr) Free();
}

void LoadedLibrary::WriteA(const char* message, std::int32_t logType) const {
    Resolve<pe::TraceLoggerWriteAFn>(*module_->image, "TraceLoggerWriteA")(message, logType);
}

void LoadedLibrary::WriteW(const TRACELOGGER_WCHAR* message, std::int32_t logType) const {
    Resolve<pe::TraceLoggerWriteWFn>(*module_->image, "TraceLoggerWriteW")(message, logType);
}

std::int32_t LoadedLibrary::CallEntryPoint(std::uint32_t reason, void* reserved) const {
    return module_->image->CallEntryPoint(reason, reserved);
}

void LoadedLibrary::Free() {
    module_->image->Free();
    module_->image.reset();
}

}  // namespace mervak::test
