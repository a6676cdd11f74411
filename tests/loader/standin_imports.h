// The imports a MervakLogLib.dll may have, bound for our PE test loader:
// ADVAPI32's four ETW functions to the stand-in trace facility, and
// KERNEL32's one-time initialisation to a shim. Each is a function of the
// image's calling convention that forwards to ours; the loader refuses an
// image that imports anything else.
#pragma once

#include <span>
#include <string>

#include "pe_loader/pe_loader.h"
#include "pe_loader/win_abi.h"
#include "platform/platform.h"

namespace mervak::test {

// PENABLECALLBACK as the image defines it.
using ImageEnableCallback = void(MERVAK_WINAPI*)(const platform::Guid* sourceId, std::uint32_t controlCode,
                                                 std::uint8_t level, std::uint64_t matchAnyKeyword,
                                                 std::uint64_t matchAllKeyword,
                                                 platform::EventFilterDescriptor* filterData, void* context);

// What the image handed EventRegister last; empty before it registers.
struct ImageRegistration {
    ImageEnableCallback callback = nullptr;
    void* context = nullptr;
};
ImageRegistration NewestImageRegistration();

// What the image registers as its enable callback's context: the target it
// forwards each request to with a guarded call, and that target's context.
struct ImageEnableTarget {
    const void* callback;
    void* context;
};

// What the image handed InitOnceExecuteOnce last: the function to run once
// and its parameter; empty before it asks.
struct ImageOnceRun {
    pe::InitOnceFn function = nullptr;
    void* parameter = nullptr;
};
ImageOnceRun NewestImageOnceRun();

std::span<const pe::LoadedImage::ImportBinding> StandinImports();

// The DLL to load: the MERVAK_DLL environment variable, or empty.
std::string DllPath();
// The viewer, mervak-watch.exe: the package's bin/ holds it beside the DLL.
std::string WatchPath();

}  // namespace mervak::test
