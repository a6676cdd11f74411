// The image's load configuration. A C runtime would supply it; this DLL has
// none, so it is written here. The platform reads it at load to find Control
// Flow Guard's data: the function table the linker builds (every valid
// target of an indirect call) and the two pointers through which guarded
// calls go. Until the platform enforces the guard and replaces them, the
// pointers hold our own defaults, which check nothing and call the target;
// pointers and defaults are in guard_defaults_<arch>.S, so that no address
// of a default is taken here.
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace {

// Layout of the platform's 64-bit load configuration, as documented, up to
// the last field the linker checks when the guard is on (the long-jump
// table). The loader reads as far as `size` says; later fields count as 0,
// and so does every field not set below.
struct LoadConfiguration {
    std::uint32_t size = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint16_t majorVersion = 0;
    std::uint16_t minorVersion = 0;
    std::uint32_t globalFlagsClear = 0;
    std::uint32_t globalFlagsSet = 0;
    std::uint32_t criticalSectionDefaultTimeout = 0;
    std::uint64_t deCommitFreeBlockThreshold = 0;
    std::uint64_t deCommitTotalFreeThreshold = 0;
    std::uint64_t lockPrefixTable = 0;
    std::uint64_t maximumAllocationSize = 0;
    std::uint64_t virtualMemoryThreshold = 0;
    std::uint64_t processAffinityMask = 0;
    std::uint32_t processHeapFlags = 0;
    std::uint16_t csdVersion = 0;
    std::uint16_t dependentLoadFlags = 0;
    std::uint64_t editList = 0;
    std::uint64_t securityCookie = 0;  // none: nothing here is built with /GS
    std::uint64_t seHandlerTable = 0;
    std::uint64_t seHandlerCount = 0;
    // Addresses the linker resolves; counts are absolute symbols whose
    // address is the count.
    const void* guardCFCheckFunctionPointer = nullptr;
    const void* guardCFDispatchFunctionPointer = nullptr;
    const void* guardCFFunctionTable = nullptr;
    const void* guardCFFunctionCount = nullptr;
    std::uint32_t guardFlags = 0;
    std::uint16_t codeIntegrityFlags = 0;
    std::uint16_t codeIntegrityCatalog = 0;
    std::uint32_t codeIntegrityCatalogOffset = 0;
    std::uint32_t codeIntegrityReserved = 0;
    const void* guardAddressTakenIatEntryTable = nullptr;
    const void* guardAddressTakenIatEntryCount = nullptr;
    const void* guardLongJumpTargetTable = nullptr;
    const void* guardLongJumpTargetCount = nullptr;
};

// The documented offsets.
static_assert(offsetof(LoadConfiguration, deCommitFreeBlockThreshold) == 24);
static_assert(offsetof(LoadConfiguration, processHeapFlags) == 72);
static_assert(offsetof(LoadConfiguration, editList) == 80);
static_assert(offsetof(LoadConfiguration, seHandlerCount) == 104);
static_assert(offsetof(LoadConfiguration, guardCFCheckFunctionPointer) == 112);
static_assert(offsetof(LoadConfiguration, guardCFDispatchFunctionPointer) == 120);
static_assert(offsetof(LoadConfiguration, guardCFFunctionTable) == 128);
static_assert(offsetof(LoadConfiguration, guardCFFunctionCount) == 136);
static_assert(offsetof(LoadConfiguration, guardFlags) == 144);
static_assert(offsetof(LoadConfiguration, codeIntegrityFlags) == 148);
static_assert(offsetof(LoadConfiguration, guardAddressTakenIatEntryTable) == 160);
static_assert(offsetof(LoadConfiguration, guardAddressTakenIatEntryCount) == 168);
static_assert(offsetof(LoadConfiguration, guardLongJumpTargetTable) == 176);
static_assert(offsetof(LoadConfiguration, guardLongJumpTargetCount) == 184);
static_assert(sizeof(LoadConfiguration) == 192);
// The part the SDK's (older) declaration covers is the same.
static_assert(sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64) ==
              offsetof(LoadConfiguration, guardCFCheckFunctionPointer));
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, SecurityCookie) ==
              offsetof(LoadConfiguration, securityCookie));

// Guard flags: instrumented, with a function table of plain RVAs, and a
// long-jump table (empty: nothing here calls longjmp). The linker computes
// the same value as __guard_flags and refuses the link if they differ.
constexpr std::uint32_t kGuardCfInstrumented = 0x00000100;
constexpr std::uint32_t kGuardCfFunctionTablePresent = 0x00000400;
constexpr std::uint32_t kGuardCfLongJumpTablePresent = 0x00010000;

}  // namespace

extern "C" {
// Defined by the linker.
extern const std::uint8_t __guard_fids_table[];
extern const std::uint8_t __guard_fids_count;
extern const std::uint8_t __guard_iat_table[];
extern const std::uint8_t __guard_iat_count;
extern const std::uint8_t __guard_longjmp_table[];
extern const std::uint8_t __guard_longjmp_count;

// What every guarded call goes through, with their default targets, in
// guard_defaults_<arch>.S: read-only, since only the platform's loader
// rewrites them, before the image runs.
using GuardFunction = void (*)();
extern const GuardFunction __guard_check_icall_fptr;
extern const GuardFunction __guard_dispatch_icall_fptr;

extern const LoadConfiguration _load_config_used;
constinit const LoadConfiguration _load_config_used = {
    .size = sizeof(LoadConfiguration),
    .guardCFCheckFunctionPointer = &__guard_check_icall_fptr,
    .guardCFDispatchFunctionPointer = &__guard_dispatch_icall_fptr,
    .guardCFFunctionTable = __guard_fids_table,
    .guardCFFunctionCount = &__guard_fids_count,
    .guardFlags = kGuardCfInstrumented | kGuardCfFunctionTablePresent | kGuardCfLongJumpTablePresent,
    .guardAddressTakenIatEntryTable = __guard_iat_table,
    .guardAddressTakenIatEntryCount = &__guard_iat_count,
    .guardLongJumpTargetTable = __guard_longjmp_table,
    .guardLongJumpTargetCount = &__guard_longjmp_count,
};
}
