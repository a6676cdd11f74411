// main() of the page-edge tests through our PE test loader: the DLL's
// imports are bound to the stand-in, but for EventWriteTransfer, which
// records the message block on its way there.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "MervakLogLib.h"
#include "loader/standin_imports.h"
#include "pe_loader/pe_file.h"
#include "pe_loader/pe_loader.h"
#include "pe_loader/win_abi.h"
#include "platform/platform.h"
#include "support/page_edge.h"

namespace mervak::test {
namespace {

using EventWriteTransferFn = platform::Status(MERVAK_WINAPI*)(platform::RegistrationHandle,
                                                              const platform::EventDescriptor*,
                                                              const platform::Guid*, const platform::Guid*,
                                                              std::uint32_t,
                                                              const platform::EventDataDescriptor*);

EventWriteTransferFn standinEventWriteTransfer = nullptr;
MERVAK_WINAPI platform::Status RecordingEventWriteTransfer(platform::RegistrationHandle handle,
                                                           const platform::EventDescriptor* descriptor,
                                                           const platform::Guid* activityId,
                                                           const platform::Guid* relatedActivityId,
                                                           std::uint32_t dataCount,
                                                           const platform::EventDataDescriptor* data) {
    RecordHandedMessage(dataCount, data);
    return standinEventWriteTransfer(handle, descriptor, activityId, relatedActivityId, dataCount, data);
}

pe::TraceLoggerWriteAFn loadedWriteA = nullptr;
pe::TraceLoggerWriteWFn loadedWriteW = nullptr;

}  // namespace

}  // namespace mervak::test

extern "C" void TraceLoggerWriteA(const char* message, int32_t logType) {
    mervak::test::loadedWriteA(message, logType);
}

extern "C" void TraceLoggerWriteW(const TRACELOGGER_WCHAR* message, int32_t logType) {
    mervak::test::loadedWriteW(message, logType);
}

int main(int argc, char** argv) {
    using namespace mervak;
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // listing the tests runs none

    std::vector<pe::LoadedImage::ImportBinding> bindings;
    for (pe::LoadedImage::ImportBinding binding : test::StandinImports()) {
        if (binding.function == "EventWriteTransfer") {
            test::standinEventWriteTransfer = std::bit_cast<test::EventWriteTransferFn>(binding.address);
            binding.address = pe::AddressOf(&test::RecordingEventWriteTransfer);
        }
        bindings.push_back(binding);
    }
    const std::string path = test::DllPath();
    std::string error;
    const std::optional<pe::PeFile> file = pe::PeFile::Read(path, &error);
    std::unique_ptr<pe::LoadedImage> image;
    if (file && test::standinEventWriteTransfer != nullptr)
        image = pe::LoadedImage::Load(*file, bindings, &error);
    if (image == nullptr) {
        std::fprintf(stderr, "cannot load MERVAK_DLL='%s': %s\n", path.c_str(), error.c_str());
        return 1;
    }
    test::loadedWriteA = image->ExportAs<pe::TraceLoggerWriteAFn>("TraceLoggerWriteA");
    test::loadedWriteW = image->ExportAs<pe::TraceLoggerWriteWFn>("TraceLoggerWriteW");
    if (test::loadedWriteA == nullptr || test::loadedWriteW == nullptr) {
        std::fprintf(stderr, "%s does not export both functions\n", path.c_str());
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    (void)image.release();  // mapped until the process ends, as a linked DLL is
    return result;
}
