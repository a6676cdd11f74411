// Reads the PE headers of a module as the loader mapped it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mervak::test {

class PeImage {
public:
    explicit PeImage(HMODULE module) : base_(reinterpret_cast<const std::uint8_t*>(module)) {}

    const IMAGE_NT_HEADERS64& Headers() const {
        const auto& dos = *reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
        return *reinterpret_cast<const IMAGE_NT_HEADERS64*>(base_ + dos.e_lfanew);
    }
    template <typename T>
    T* At(DWORD rva) const {
        return reinterpret_cast<T*>(const_cast<std::uint8_t*>(base_) + rva);
    }
    const std::uint8_t* Base() const { return base_; }

    std::span<const IMAGE_SECTION_HEADER> Sections() const {
        return {IMAGE_FIRST_SECTION(&Headers()), Headers().FileHeader.NumberOfSections};
    }

    struct Import {
        std::string dll;
        std::string function;
        ULONGLONG* slot;  // its entry in the import address table
    };
    std::vector<Import> Imports() const {
        std::vector<Import> imports;
        const IMAGE_DATA_DIRECTORY& directory =
            Headers().OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* dll = At<IMAGE_IMPORT_DESCRIPTOR>(directory.VirtualAddress); dll->Name != 0; ++dll) {
            auto* names = At<IMAGE_THUNK_DATA64>(dll->OriginalFirstThunk);
            auto* slots = At<IMAGE_THUNK_DATA64>(dll->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                const bool byOrdinal = IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal);
                const std::string function =
                    byOrdinal ? "#" + std::to_string(IMAGE_ORDINAL64(names->u1.Ordinal))
                              : At<IMAGE_IMPORT_BY_NAME>(static_cast<DWORD>(names->u1.AddressOfData))->Name;
                imports.push_back({At<char>(dll->Name), function, &slots->u1.Function});
            }
        }
        return imports;
    }

private:
    const std::uint8_t* base_;
};

}  // namespace mervak::test
