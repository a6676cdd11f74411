// The ARM64 DLL's x29 frame chain (MERVAK_DLL), as a stack walk that follows
// frame records sees it from inside an import the DLL calls: each record
// holds the caller's x29 and the return address, and the chain must lead
// through the DLL's own frames back to the host function that called the
// export.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loader/standin_imports.h"
#include "pe_loader/pe_file.h"
#include "pe_loader/pe_loader.h"
#include "platform/standin/trace_facility.h"
#include "support/format_bytes.h"

namespace mervak::test {
namespace {

struct FrameRecord {
    const FrameRecord* previous;  // the caller's x29
    std::uintptr_t returnAddress;
};

using WriteTransferFn = platform::Status(MERVAK_WINAPI*)(platform::RegistrationHandle handle,
                                                         const platform::EventDescriptor* descriptor,
                                                         const platform::Guid* activityId,
                                                         const platform::Guid* relatedActivityId,
                                                         std::uint32_t dataCount,
                                                         const platform::EventDataDescriptor* data);

WriteTransferFn standinWriteTransfer = nullptr;
const FrameRecord* callerFrame = nullptr;  // of the host function that calls the export
std::vector<std::uintptr_t> walked;        // return addresses, innermost first
bool reachedCaller = false;

// Bound to the DLL's EventWriteTransfer import. The walk reads only records
// between its own and the caller's, so whatever the DLL left in x29 it never
// leaves this thread's stack.
[[gnu::noinline]] MERVAK_WINAPI platform::Status WalkingWriteTransfer(
    platform::RegistrationHandle handle, const platform::EventDescriptor* descriptor,
    const platform::Guid* activityId, const platform::Guid* relatedActivityId, std::uint32_t dataCount,
    const platform::EventDataDescriptor* data) {
    walked.clear();
    reachedCaller = false;
    for (auto* record = static_cast<const FrameRecord*>(__builtin_frame_address(0));
         record != nullptr && record < callerFrame; record = record->previous) {
        walked.push_back(record->returnAddress);
        if (record->previous == callerFrame) {
            reachedCaller = true;
            break;
        }
        if (record->previous <= record) break;  // a chain only leads up the stack
    }
    return standinWriteTransfer(handle, descriptor, activityId, relatedActivityId, dataCount, data);
}

// Keeps a frame record of its own for the walk to reach; the barrier after
// the call keeps the call from becoming a jump that would leave none.
[[gnu::noinline]] void WriteFromTheHost(pe::TraceLoggerWriteAFn write) {
    callerFrame = static_cast<const FrameRecord*>(__builtin_frame_address(0));
    write("walked", 0);
    asm volatile("" ::: "memory");
}

TEST(FrameChain, LeadsFromAnImportThroughTheDllsFramesToTheHostFunctionThatCalledTheExport) {
    std::string error;
    const std::optional<pe::PeFile> file = pe::PeFile::Read(DllPath(), &error);
    ASSERT_TRUE(file.has_value()) << "MERVAK_DLL='" << DllPath() << "': " << error;
    std::vector<pe::LoadedImage::ImportBinding> bindings(StandinImports().begin(), StandinImports().end());
    const auto writeTransfer = std::find_if(bindings.begin(), bindings.end(), [](const auto& binding) {
        return binding.function == "EventWriteTransfer";
    });
    ASSERT_NE(writeTransfer, bindings.end());
    standinWriteTransfer = std::bit_cast<WriteTransferFn>(writeTransfer->address);
    writeTransfer->address = pe::AddressOf(&WalkingWriteTransfer);
    const auto image = pe::LoadedImage::Load(*file, bindings, &error);
    ASSERT_NE(image, nullptr) << error;
    const auto write = image->ExportAs<pe::TraceLoggerWriteAFn>("TraceLoggerWriteA");

    standin::Session session;
    session.EnableProvider(kMervakGuid, 0);
    write("registers", 0);
    WriteFromTheHost(write);
    ASSERT_EQ(session.Events().size(), 2u);

    const auto base = reinterpret_cast<std::uintptr_t>(image->Base());
    const auto host = reinterpret_cast<std::uintptr_t>(pe::AddressOf(&WriteFromTheHost));
    const auto inImage = [&](std::uintptr_t address) { return address - base < image->MappedSize(); };
    const auto inHost = [&](std::uintptr_t address) { return address - host < 256; };  // a few instructions
    std::string shown;
    for (const std::uintptr_t address : walked) {
        shown += inImage(address)  ? " DLL+" + pe::Hex(address - base)
                 : inHost(address) ? " host+" + pe::Hex(address - host)
                                   : " " + pe::Hex(address);
    }
    SCOPED_TRACE("return addresses, innermost first:" + shown);
    EXPECT_TRUE(reachedCaller) << "the chain does not reach the caller's frame";
    ASSERT_GE(walked.size(), 2u);
    EXPECT_TRUE(std::all_of(walked.begin(), walked.end() - 1, inImage));
    EXPECT_TRUE(inHost(walked.back()));
}

}  // namespace
}  // namespace mervak::test
