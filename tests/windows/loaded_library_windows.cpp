// LoadedLibrary through the system's loader: LoadLibrary, GetProcAddress,
// FreeLibrary, with the DLL's ETW imports pointed at the stand-in.
#include <gtest/gtest.h>
#include <windows.h>

#include "support/loaded_library.h"
#include "windows/pe_image.h"
#include "windows/standin_imports.h"

namespace mervak::test {

struct LoadedLibrary::Module {
    HMODULE handle = nullptr;
};

namespace {

template <typename Function>
Function Resolve(HMODULE module, const char* name) {
    const FARPROC address = GetProcAddress(module, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

}  // namespace

LoadedLibrary::LoadedLibrary() : module_(std::make_unique<Module>()) {
    module_->handle = LoadLibraryW(L"MervakLogLib.dll");
    EXPECT_NE(module_->handle, nullptr) << "LoadLibrary failed: " << GetLastError();
    if (module_->handle != nullptr) {
        EXPECT_EQ(RouteEtwImportsToStandin(module_->handle), 4);
    }
}

LoadedLibrary::~LoadedLibrary() {
    if (module_->handle != nullptr) Free();
}

void LoadedLibrary::WriteA(const char* message, std::int32_t logType) const {
    Resolve<void (*)(const char*, std::int32_t)>(module_->handle, "TraceLoggerWriteA")(message, logType);
}

void LoadedLibrary::WriteW(const TRACELOGGER_WCHAR* message, std::int32_t logType) const {
    Resolve<void (*)(const TRACELOGGER_WCHAR*, std::int32_t)>(module_->handle, "TraceLoggerWriteW")(message,
                                                                                                    logType);
}

std::int32_t LoadedLibrary::CallEntryPoint(std::uint32_t reason, void* reserved) const {
    const PeImage image(module_->handle);
    const auto entryPoint =
        image.At<BOOL WINAPI(HINSTANCE, DWORD, LPVOID)>(image.Headers().OptionalHeader.AddressOfEntryPoint);
    return entryPoint(module_->handle, reason, reserved);
}

void LoadedLibrary::Free() {
    EXPECT_TRUE(FreeLibrary(module_->handle));
    module_->handle = nullptr;
    EXPECT_EQ(GetModuleHandleW(L"MervakLogLib.dll"), nullptr) << "still loaded";
}

}  // namespace mervak::test
