/*
 * Turns a parsed PE32+ DLL or program into runnable memory in this process. Map first refuses what
 * it cannot support and gathers the addresses to write into the image, so those refusals leave
 * nothing to undo. It then copies headers and sections into a fresh mapping, relocates them, fills
 * the slots and only afterwards sets the page protections, since a section may end up read-only. A
 * DLL's entry point is called for attach last, while a program's is left to the caller. Once Free
 * has cleared base_, lookups give null and CallEntryPoint gives 0.
 */
#include "pe_loader.h"

#include "call_guard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace mervak::pe {
namespace {

static_assert(sizeof(void*) == 8, "import address table slots are 64-bit");

// Works by division, so alignment need not be a power of two but must not be zero. With 4096,
// 0x1001 becomes 0x2000, while 0 and 0x1000 stay as they are.
constexpr std::size_t AlignUp(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Folds ASCII letters only, whatever the locale. Sizes are compared first because std::equal would
// otherwise read past the end of a shorter b.
bool SameDll(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The three bits are independent: 0x60000000 gives PROT_READ | PROT_EXEC, and a section with none
// of them stays inaccessible.
int Protection(std::uint32_t characteristics) {
    int protection = PROT_NONE;
    if (characteristics & kSectionRead) protection |= PROT_READ;
    if (characteristics & kSectionWrite) protection |= PROT_WRITE;
    if (characteristics & kSectionExecute) protection |= PROT_EXEC;
    return protection;
}

// Unmapped on every failure path; released once the image owns it.
struct Mapping {
    std::uint8_t* base = nullptr;
    std::size_t size = 0;
    ~Mapping() {
        if (base) munmap(base, size);
    }
    // Leaves base null, which turns the destructor into a no-op; the new owner must unmap with the
    // same size.
    std::uint8_t* Release() { return std::exchange(base, nullptr); }
};

}  // namespace

std::unique_ptr<LoadedImage> LoadedImage::Load(const PeFile& file, std::span<const ImportBinding> bindings,
                                               std::string* error) {
    return Map(file, bindings, Kind::Dll, error);
}

// Differs from Load only in the kind of image Map accepts.
std::unique_ptr<LoadedImage> LoadedImage::LoadProgram(const PeFile& file,
                                                      std::span<const ImportBinding> bindings,
                                                      std::string* error) {
    return Map(file, bindings, Kind::Program, error);
}

std::unique_ptr<LoadedImage> LoadedImage::Map(const PeFile& file, std::span<const ImportBinding> bindings,
                                              Kind kind, std::string* error) {
    const auto fail = [&](const std::string& what) {
        if (error) *error = what;
        return std::unique_ptr<LoadedImage>();
    };
    if (file.Machine() != kHostMachine) {
        return fail("image is for machine " + Hex(file.Machine()) + ", this host is " + Hex(kHostMachine));
    }
    const bool dll = (file.Characteristics() & kFileDll) != 0;
    if (kind == Kind::Dll && !dll) return fail("image is not marked as a DLL");
    if (kind == Kind::Program && dll) return fail("image is a DLL, not a program");
    if (file.HasTlsDirectory()) return fail("TLS callbacks are not supported");
    const long pageSize = sysconf(_SC_PAGESIZE);
    // mprotect works on whole pages, so each section must start on its own page to get its own
    // protection. An alignment of 0x1000 passes with 4 KiB pages and is refused with 16 KiB ones.
    if (pageSize <= 0 || file.SectionAlignment() % static_cast<std::uint64_t>(pageSize) != 0) {
        return fail("SectionAlignment " + Hex(file.SectionAlignment()) +
                    " is not a multiple of the page size");
    }
    const auto page = static_cast<std::size_t>(pageSize);
    // The image never gets its preferred base here, as ASLR would not give it
    // on Windows either.
    if (file.Characteristics() & kFileRelocsStripped) {
        return fail("image has its relocations stripped, so it cannot be moved from its preferred base");
    }
    // Once this loop has passed, the relocation loop below can skip whatever is not DIR64, as only
    // ABSOLUTE entries, which change nothing, are left.
    for (const BaseRelocation& r : file.Relocations()) {
        if (r.type != kRelocAbsolute && r.type != kRelocDir64) {
            return fail("relocation type " + std::to_string(r.type) + " at " + Hex(r.rva) +
                        " is not supported");
        }
    }
    const std::uint32_t entryRva = file.EntryPointRva();
    if (entryRva != 0) {
        const auto& sections = file.Sections();
        const bool executable = std::any_of(sections.begin(), sections.end(), [&](const Section& s) {
            // Subtracting after the lower bound test cannot wrap, as adding address and size in 32
            // bits could. For a section at 0x1000 of size 0x200, 0x11FF is inside and 0x1200 is
            // not.
            return entryRva >= s.virtualAddress && entryRva - s.virtualAddress < s.virtualSize &&
                   (s.characteristics & kSectionExecute) != 0;
        });
        if (!executable) return fail("entry point " + Hex(entryRva) + " is not in an executable section");
    }

    struct Slot {
        std::uint32_t rva;
        void* address;
    };
    // Filled before anything is mapped and written only after relocation.
    std::vector<Slot> slots;
    // The parser has checked that an image marked GUARD_CF has the guard's
    // fields and that the slots lie in the image.
    const bool guarded = (file.DllCharacteristics() & kDllGuardCf) != 0;
    if (guarded) {
        const LoadConfig& config = *file.LoadConfiguration();
        if (config.guardCheckFunctionPointerRva != 0)
            slots.push_back({config.guardCheckFunctionPointerRva, GuardCheckThunk()});
        if (config.guardDispatchFunctionPointerRva != 0)
            slots.push_back({config.guardDispatchFunctionPointerRva, GuardDispatchThunk()});
    }
    for (const Import& import : file.Imports()) {
        for (const ImportedFunction& function : import.functions) {
            const std::string label = import.dll + "!" + function.name;
            if (function.byOrdinal) return fail("import by ordinal " + label + " is not supported");
            // The function name must match exactly, case included, unlike the DLL name. If two
            // bindings match, the first one wins.
            const auto binding = std::find_if(bindings.begin(), bindings.end(), [&](const ImportBinding& b) {
                return SameDll(b.dll, import.dll) && b.function == function.name;
            });
            if (binding == bindings.end()) return fail("unbound import " + label);
            slots.push_back({function.slotRva, binding->address});
        }
    }

    const std::size_t size = AlignUp(file.SizeOfImage(), page);
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return fail("cannot map " + std::to_string(size) + " bytes: " + std::strerror(errno));
    Mapping mapping{static_cast<std::uint8_t*>(mapped), size};
    std::uint8_t* const base = mapping.base;

    // Each section's virtual size past its raw data stays as the fresh
    // mapping's zeros; raw data past its virtual size is not part of it.
    const std::span<const std::uint8_t> bytes = file.Bytes();
    std::memcpy(base, bytes.data(), file.SizeOfHeaders());
    for (const Section& s : file.Sections()) {
        // Raw size 0x200 with virtual size 0x1000 copies 0x200 bytes and leaves 0xE00 zeros; raw
        // size 0x400 with virtual size 0x310 copies 0x310.
        const std::uint32_t copied = std::min(s.rawSize, s.virtualSize);
        if (copied != 0) std::memcpy(base + s.virtualAddress, bytes.data() + s.rawOffset, copied);
    }

    // Unsigned wrap-around makes moving down work too. With preferred base 0x180000000 and the
    // image at 0x170000000, delta is 0xFFFFFFFFF0000000, and a stored 0x180001000 becomes
    // 0x170001000.
    const std::uint64_t delta = reinterpret_cast<std::uintptr_t>(base) - file.ImageBase();
    for (const BaseRelocation& r : file.Relocations()) {
        if (r.type != kRelocDir64) continue;
        std::uint64_t value;
        // Copied out and back because the address to patch need not be 8-byte aligned.
        std::memcpy(&value, base + r.rva, sizeof value);
        value += delta;
        std::memcpy(base + r.rva, &value, sizeof value);
    }
    // Slots need not be 8-byte aligned, and often sit in a read-only section.
    // The guard's are written after the relocations, which point them at the
    // image's own defaults.
    for (const Slot& slot : slots) std::memcpy(base + slot.rva, &slot.address, sizeof slot.address);

    // Gaps between sections stay inaccessible, as they are on Windows.
    const auto protect = [&](std::size_t offset, std::size_t length, int protection,
                             const std::string& what) {
        if (mprotect(base + offset, length, protection) == 0) return true;
        if (error) *error = "cannot protect " + what + ": " + std::strerror(errno);
        return false;
    };
    // The whole image is closed first and then opened piece by piece; the other order would close
    // the headers and sections again.
    if (!protect(0, size, PROT_NONE, "the image") ||
        !protect(0, AlignUp(file.SizeOfHeaders(), page), PROT_READ, "the headers")) {
        return nullptr;
    }
    for (const Section& s : file.Sections()) {
        if (s.characteristics & kSectionExecute) {
            // Written as data, run as code: AArch64 needs the caches told.
            char* begin = reinterpret_cast<char*>(base + s.virtualAddress);
            __builtin___clear_cache(begin, begin + s.virtualSize);
        }
        if (!protect(s.virtualAddress, AlignUp(s.virtualSize, page), Protection(s.characteristics),
                     "section " + s.name)) {
            return nullptr;
        }
    }

    const EntryPointFn entry = entryRva != 0 ? std::bit_cast<EntryPointFn>(base + entryRva) : nullptr;
    // From here the image owns the mapping, so a later failure has to go through Free.
    std::unique_ptr<LoadedImage> image(
        new LoadedImage(mapping.Release(), size, entry, dll, file.Exports().entries, guarded));
    if (guarded) {
        const std::string name = file.Exports().dllName.empty()
                                     ? "the image at " + Hex(reinterpret_cast<std::uintptr_t>(base))
                                     : file.Exports().dllName;
        // Registered before the attach call, so DllMain already runs with its image known to the
        // guard.
        RegisterGuardedImage(base, size, file.LoadConfiguration()->guardFunctions, name);
    }
    if (dll && entry != nullptr && entry(base, kDllProcessAttach, nullptr) == 0) {
        // As LoadLibrary: a refused attach is followed at once by the detach
        // and the unload.
        image->Free();
        return fail("DllMain returned FALSE for DLL_PROCESS_ATTACH");
    }
    return image;
}

LoadedImage::~LoadedImage() {
    Free();
}

// Safe to repeat: a refused attach calls it and the destructor calls it again, but the detach is
// sent once.
void LoadedImage::Free() {
    if (base_ == nullptr) return;
    // A program's entry point is no DllMain.
    if (dll_ && entry_ != nullptr) entry_(base_, kDllProcessDetach, nullptr);
    // Done after the detach, which still runs the image's code, and before the unmapping, after
    // which the system may give the same address to another mapping.
    if (guarded_) RemoveGuardedImage(base_);
    munmap(base_, mappedSize_);
    base_ = nullptr;
}

// A DLL without an entry point counts as having agreed. The reason is passed on but not
// remembered, so Free still sends its own detach.
std::int32_t LoadedImage::CallEntryPoint(std::uint32_t reason, void* reserved) {
    if (base_ == nullptr || !dll_) return 0;
    if (entry_ == nullptr) return 1;
    return entry_(base_, reason, reserved);
}

void* LoadedImage::EntryPoint() const {
    // The pe:: prefix is needed because the member AddressOf hides the namespace's function.
    return base_ != nullptr ? pe::AddressOf(entry_) : nullptr;
}

// A forwarded export's RVA leads to a string, not to code, and forwarders are not followed. The
// entry must come from this image's own table.
void* LoadedImage::AddressOf(const pe::Export& e) const {
    if (base_ == nullptr || !e.forwarder.empty()) return nullptr;
    return base_ + e.rva;
}

void* LoadedImage::Export(std::string_view name) const {
    // Exports by ordinal only have empty names, so an empty query would otherwise match the first
    // of them.
    if (name.empty()) return nullptr;
    for (const pe::Export& e : exports_) {
        if (e.name == name) return AddressOf(e);
    }
    return nullptr;
}

void* LoadedImage::Export(std::uint16_t ordinal) const {
    for (const pe::Export& e : exports_) {
        // A forwarded match gives null, just as an unknown ordinal does.
        if (e.ordinal == ordinal) return AddressOf(e);
    }
    return nullptr;
}

}  // namespace mervak::pe
