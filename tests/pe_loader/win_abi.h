// How Linux test code calls into a Windows DLL's machine code and is called
// back from it. On x86-64 the DLL follows the Windows x64 convention, so every
// function pointer crossing the image boundary carries MERVAK_WINAPI; on
// AArch64 the Windows convention for non-variadic integer and pointer
// arguments is the standard one, so nothing is needed.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__x86_64__)
#define MERVAK_WINAPI __attribute__((ms_abi))
#elif defined(__aarch64__)
#define MERVAK_WINAPI
#else
#error "the PE test loader runs only on x86-64 and AArch64 hosts"
#endif

namespace mervak::pe {

using EntryPointFn = std::int32_t(MERVAK_WINAPI*)(void* module, std::uint32_t reason, void* reserved);

inline constexpr std::uint32_t kDllProcessDetach = 0;
inline constexpr std::uint32_t kDllProcessAttach = 1;
inline constexpr std::uint32_t kDllThreadAttach = 2;
inline constexpr std::uint32_t kDllThreadDetach = 3;

// PINIT_ONCE_FN: what InitOnceExecuteOnce calls back into the image.
using InitOnceFn = std::int32_t(MERVAK_WINAPI*)(void* initOnce, void* parameter, void** context);

// MervakLogLib.dll's exports, as its machine code defines them.
using TraceLoggerWriteAFn = void(MERVAK_WINAPI*)(const char* message, std::int32_t logType);
using TraceLoggerWriteWFn = void(MERVAK_WINAPI*)(const char16_t* message, std::int32_t logType);

// A function's address as the loader's tables hold it.
template <typename Fn>
void* AddressOf(Fn function) {
    return std::bit_cast<void*>(function);
}

}  // namespace mervak::pe
