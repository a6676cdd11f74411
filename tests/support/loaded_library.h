// MervakLogLib.dll loaded at run time, its ETW imports bound to the stand-in
// trace facility: by the system's loader under Wine, by our PE test loader
// elsewhere. One implementation per loader; the tests that use it are the
// same for both.
#pragma once

#include <cstdint>
#include <memory>

#include "MervakLogLib.h"

namespace mervak::test {

// The reasons a loader calls a module's entry point with.
inline constexpr std::uint32_t kProcessDetach = 0;
inline constexpr std::uint32_t kProcessAttach = 1;
inline constexpr std::uint32_t kThreadAttach = 2;
inline constexpr std::uint32_t kThreadDetach = 3;

class LoadedLibrary {
public:
    // Loads the DLL, which calls its entry point for a process attach; the
    // current test fails if it cannot.
    LoadedLibrary();
    // Frees it, unless Free() has.
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // The exports, resolved by name.
    void WriteA(const char* message, std::int32_t logType) const;
    void WriteW(const TRACELOGGER_WCHAR* message, std::int32_t logType) const;

    // Calls the entry point directly, as a loader would, with any reason
    // and reserved value; returns what it returned.
    std::int32_t CallEntryPoint(std::uint32_t reason, void* reserved) const;

    // As FreeLibrary: the entry point for a process detach with a null
    // reserved, then the image is gone.
    void Free();

    struct Module;

private:
    std::unique_ptr<Module> module_;
};

}  // namespace mervak::test
