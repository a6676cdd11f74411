// main() of the page-edge tests under Wine: the DLL, linked through its
// import library, has its ETW imports routed to the stand-in, and then
// EventWriteTransfer's to a function that records the message block on its
// way there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/standin/trace_facility.h"
#include "support/page_edge.h"
#include "windows/pe_image.h"
#include "windows/standin_imports.h"

namespace mervak::test {
namespace {

platform::Status RecordingEventWriteTransfer(platform::RegistrationHandle handle,
                                             const platform::EventDescriptor* descriptor,
                                             const platform::Guid* activityId,
                                             const platform::Guid* relatedActivityId, std::uint32_t dataCount,
                                             const platform::EventDataDescriptor* data) {
    RecordHandedMessage(dataCount, data);
    return standin::EventWriteTransfer(handle, descriptor, activityId, relatedActivityId, dataCount, data);
}

bool RouteEventWriteTransferToRecorder(HMODULE dll) {
    for (const PeImage::Import& import : PeImage(dll).Imports()) {
        if (_stricmp(import.dll.c_str(), "ADVAPI32.dll") != 0 || import.function != "EventWriteTransfer")
            continue;
        DWORD oldProtection = 0;
        if (!VirtualProtect(import.slot, sizeof *import.slot, PAGE_READWRITE, &oldProtection)) return false;
        *import.slot = reinterpret_cast<ULONGLONG>(&RecordingEventWriteTransfer);
        VirtualProtect(import.slot, sizeof *import.slot, oldProtection, &oldProtection);
        return true;
    }
    return false;
}

}  // namespace

}  // namespace mervak::test

int main(int argc, char** argv) {
    HMODULE dll = GetModuleHandleW(L"MervakLogLib.dll");
    if (dll == nullptr || mervak::test::RouteEtwImportsToStandin(dll) != 4 ||
        !mervak::test::RouteEventWriteTransferToRecorder(dll)) {
        std::fprintf(stderr,
                     "could not route MervakLogLib.dll's ETW imports to the stand-in and the recorder\n");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
