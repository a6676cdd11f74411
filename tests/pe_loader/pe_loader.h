// Maps a parsed DLL into this process and runs it, as the Windows loader
// would for LoadLibrary: at an address of the kernel's choosing (so always
// relocated), with each import bound to a function the test supplies, each
// section protected as its characteristics say, and DllMain called. A
// program (an EXE) is mapped the same way, as for CreateProcess, and its
// entry point is left for program.h to run. An image marked GUARD_CF gets
// the guard enforced (call_guard.h): an indirect call to a target missing
// from its function table aborts the process.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "pe_file.h"
#include "win_abi.h"

namespace mervak::pe {

class LoadedImage {
public:
    // DLL names match case-insensitively, function names exactly.
    struct ImportBinding {
        std::string_view dll;
        std::string_view function;
        void* address;
    };

    static std::unique_ptr<LoadedImage> Load(const PeFile& file, std::span<const ImportBinding> bindings,
                                             std::string* error);
    // An image not marked as a DLL; its entry point is not called.
    static std::unique_ptr<LoadedImage> LoadProgram(const PeFile& file,
                                                    std::span<const ImportBinding> bindings,
                                                    std::string* error);

    ~LoadedImage();
    LoadedImage(const LoadedImage&) = delete;
    LoadedImage& operator=(const LoadedImage&) = delete;

    // nullptr when absent, forwarded, or freed.
    void* Export(std::string_view name) const;
    void* Export(std::uint16_t ordinal) const;

    template <typename Fn>
    Fn ExportAs(std::string_view name) const {
        static_assert(std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>);
        return std::bit_cast<Fn>(Export(name));
    }

    // DllMain with any reason; TRUE for an image without an entry point, as
    // the system then calls nothing, and FALSE once freed or for a program.
    std::int32_t CallEntryPoint(std::uint32_t reason, void* reserved);

    // The entry point's address; nullptr when the image has none or is freed.
    void* EntryPoint() const;

    // As FreeLibrary: DllMain(DLL_PROCESS_DETACH, nullptr), then unmapped.
    void Free();

    std::uint8_t* Base() const { return base_; }
    std::size_t MappedSize() const { return mappedSize_; }

private:
    enum class Kind { Dll, Program };
    static std::unique_ptr<LoadedImage> Map(const PeFile& file, std::span<const ImportBinding> bindings,
                                            Kind kind, std::string* error);

    LoadedImage(std::uint8_t* base, std::size_t mappedSize, EntryPointFn entry, bool dll,
                std::vector<pe::Export> exports, bool guarded)
        : base_(base),
          mappedSize_(mappedSize),
          entry_(entry),
          dll_(dll),
          exports_(std::move(exports)),
          guarded_(guarded) {}

    void* AddressOf(const pe::Export& e) const;

    std::uint8_t* base_;
    std::size_t mappedSize_;
    EntryPointFn entry_;
    bool dll_;
    std::vector<pe::Export> exports_;
    bool guarded_;
};

}  // namespace mervak::pe
