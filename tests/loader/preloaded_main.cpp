// main() of the loader's tests that call the exports as hosts linked to the
// DLL do: the DLL is loaded before any test runs, and TraceLoggerWriteA and
// TraceLoggerWriteW here forward to its exports, so that the test sources
// are the same as for the native library and under Wine.
#include <gtest/gtest.h>

#include <cstdio>

#include "MervakLogLib.h"
#include "loader/standin_imports.h"
#include "pe_loader/pe_file.h"
#include "pe_loader/pe_loader.h"
#include "pe_loader/win_abi.h"

namespace {

mervak::pe::TraceLoggerWriteAFn loadedWriteA = nullptr;
mervak::pe::TraceLoggerWriteWFn loadedWriteW = nullptr;

}  // namespace

extern "C" void TraceLoggerWriteA(const char* message, int32_t logType) {
    loadedWriteA(message, logType);
}

extern "C" void TraceLoggerWriteW(const TRACELOGGER_WCHAR* message, int32_t logType) {
    loadedWriteW(message, logType);
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // listing the tests runs none

    const std::string path = mervak::test::DllPath();
    std::string error;
    const std::optional<mervak::pe::PeFile> file = mervak::pe::PeFile::Read(path, &error);
    std::unique_ptr<mervak::pe::LoadedImage> image;
    if (file) image = mervak::pe::LoadedImage::Load(*file, mervak::test::StandinImports(), &error);
    if (image == nullptr) {
        std::fprintf(stderr, "cannot load MERVAK_DLL='%s': %s\n", path.c_str(), error.c_str());
        return 1;
    }
    loadedWriteA = image->ExportAs<mervak::pe::TraceLoggerWriteAFn>("TraceLoggerWriteA");
    loadedWriteW = image->ExportAs<mervak::pe::TraceLoggerWriteWFn>("TraceLoggerWriteW");
    if (loadedWriteA == nullptr || loadedWriteW == nullptr) {
        std::fprintf(stderr, "%s does not export both functions\n", path.c_str());
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    (void)image.release();  // mapped until the process ends, as a linked DLL is
    return result;
}
