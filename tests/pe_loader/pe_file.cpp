#include "pe_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace mervak::pe {
namespace {

static_assert(std::endian::native == std::endian::little, "PE fields are read in place as little-endian");

constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint32_t kFileHeaderSize = 20;
constexpr std::uint32_t kOptionalHeaderFixedSize = 112;  // PE32+, up to the data directories
constexpr std::uint32_t kCheckSumOffset = 64;            // within the optional header
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kExportDirectorySize = 40;
constexpr std::uint32_t kImportDescriptorSize = 20;
constexpr std::uint32_t kDebugEntrySize = 28;
constexpr std::uint32_t kDebugTypeCodeView = 2;
constexpr std::uint32_t kDebugTypeExDllCharacteristics = 20;
constexpr std::uint32_t kCodeViewRsds = 0x53445352;  // "RSDS"
constexpr std::uint32_t kCodeViewHeaderSize = 24;    // signature, GUID, age
// Offsets in the 64-bit load configuration.
constexpr std::uint32_t kGuardCheckFunctionPointerOffset = 112;
constexpr std::uint32_t kGuardDispatchFunctionPointerOffset = 120;
constexpr std::uint32_t kGuardFunctionTableOffset = 128;
constexpr std::uint32_t kGuardFunctionCountOffset = 136;
constexpr std::uint32_t kGuardFlagsOffset = 144;

constexpr const char* kDirectoryNames[kMaxDirectories] = {"export",
                                                          "import",
                                                          "resource",
                                                          "exception",
                                                          "certificate",
                                                          "base relocation",
                                                          "debug",
                                                          "architecture",
                                                          "global pointer",
                                                          "TLS",
                                                          "load configuration",
                                                          "bound import",
                                                          "import address table",
                                                          "delay import",
                                                          "CLR runtime header",
                                                          "reserved"};

// Little-endian field of type T at offset; the caller has checked the bounds.
template <typename T>
T Get(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// [offset, offset + size) lies within [0, limit), without overflow.
constexpr bool Fits(std::uint64_t offset, std::uint64_t size, std::uint64_t limit) {
    return offset <= limit && size <= limit - offset;
}

constexpr std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

bool Fail(std::string* error, const std::string& what) {
    if (error) *error = "malformed image: " + what;
    return false;
}

}  // namespace

std::string Hex(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + digits;
}

std::optional<PeFile> PeFile::Read(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    bytes.shrink_to_fit();
    return Parse(std::move(bytes), error);
}

std::optional<PeFile> PeFile::Parse(std::vector<std::uint8_t> bytes, std::string* error) {
    if (bytes.size() > UINT32_MAX) {
        Fail(error, "file is larger than 4 GiB");
        return std::nullopt;
    }
    PeFile file(std::move(bytes));
    if (!file.ParseHeaders(error) || !file.ParseSections(error) || !file.ParseDirectories(error) ||
        !file.ParseExports(error) || !file.ParseImports(error) || !file.ParseRelocations(error) ||
        !file.ParseDebug(error) || !file.ParseLoadConfig(error) || !file.ParseResources(error)) {
        return std::nullopt;
    }
    return file;
}

bool PeFile::ParseHeaders(std::string* error) {
    const std::span<const std::uint8_t> b = bytes_;
    if (b.size() < 64) return Fail(error, "file of " + std::to_string(b.size()) + " bytes has no DOS header");
    if (b[0] != 'M' || b[1] != 'Z') return Fail(error, "no MZ signature");
    const auto lfanew = Get<std::uint32_t>(b, 0x3C);
    if (!Fits(lfanew, 4 + kFileHeaderSize, b.size())) {
        return Fail(error, "e_lfanew " + Hex(lfanew) + " points past the end of the file");
    }
    if (Get<std::uint32_t>(b, lfanew) != kPeSignature) {
        return Fail(error, "no PE signature at e_lfanew " + Hex(lfanew));
    }

    const std::uint64_t fileHeader = std::uint64_t{lfanew} + 4;
    machine_ = Get<std::uint16_t>(b, fileHeader);
    sectionCount_ = Get<std::uint16_t>(b, fileHeader + 2);
    timeDateStamp_ = Get<std::uint32_t>(b, fileHeader + 4);
    const auto optionalSize = Get<std::uint16_t>(b, fileHeader + 16);
    characteristics_ = Get<std::uint16_t>(b, fileHeader + 18);

    const std::uint64_t optional = fileHeader + kFileHeaderSize;
    if (optionalSize < 2 || !Fits(optional, optionalSize, b.size())) {
        return Fail(error, "optional header of " + std::to_string(optionalSize) +
                               " bytes runs past the end of the file");
    }
    const auto magic = Get<std::uint16_t>(b, optional);
    if (magic == kPe32Magic)
        return Fail(error, "PE32 optional header (magic 0x10B); only PE32+ is supported");
    if (magic != kPe32PlusMagic) return Fail(error, "optional header magic " + Hex(magic) + " is not PE32+");
    if (optionalSize < kOptionalHeaderFixedSize) {
        return Fail(error,
                    "optional header of " + std::to_string(optionalSize) + " bytes is too small for PE32+");
    }
    optionalHeaderOffset_ = static_cast<std::uint32_t>(optional);
    entryPointRva_ = Get<std::uint32_t>(b, optional + 16);
    imageBase_ = Get<std::uint64_t>(b, optional + 24);
    sectionAlignment_ = Get<std::uint32_t>(b, optional + 32);
    fileAlignment_ = Get<std::uint32_t>(b, optional + 36);
    sizeOfImage_ = Get<std::uint32_t>(b, optional + 56);
    sizeOfHeaders_ = Get<std::uint32_t>(b, optional + 60);
    osVersion_ = {Get<std::uint16_t>(b, optional + 40), Get<std::uint16_t>(b, optional + 42)};
    subsystemVersion_ = {Get<std::uint16_t>(b, optional + 48), Get<std::uint16_t>(b, optional + 50)};
    checkSum_ = Get<std::uint32_t>(b, optional + kCheckSumOffset);
    subsystem_ = Get<std::uint16_t>(b, optional + 68);
    dllCharacteristics_ = Get<std::uint16_t>(b, optional + 70);
    directoryCount_ = Get<std::uint32_t>(b, optional + 108);

    if (directoryCount_ > kMaxDirectories) {
        return Fail(error, "NumberOfRvaAndSizes " + std::to_string(directoryCount_) + " is more than 16");
    }
    if (kOptionalHeaderFixedSize + 8 * directoryCount_ > optionalSize) {
        return Fail(error, std::to_string(directoryCount_) +
                               " data directories do not fit an optional header of " +
                               std::to_string(optionalSize) + " bytes");
    }
    for (std::uint32_t i = 0; i < directoryCount_; ++i) {
        const std::uint64_t at = optional + kOptionalHeaderFixedSize + 8 * i;
        directories_[i] = {Get<std::uint32_t>(b, at), Get<std::uint32_t>(b, at + 4)};
    }

    // The published limits: 512 bytes to 64 KiB for the file, and sections
    // aligned at least as coarsely as their raw data.
    if (!std::has_single_bit(fileAlignment_) || fileAlignment_ < 512 || fileAlignment_ > 0x10000) {
        return Fail(error, "FileAlignment " + Hex(fileAlignment_) + " is not a power of two from 512 to 64K");
    }
    if (!std::has_single_bit(sectionAlignment_) || sectionAlignment_ < fileAlignment_) {
        return Fail(error, "SectionAlignment " + Hex(sectionAlignment_) +
                               " is not a power of two at least FileAlignment");
    }

    if (sectionCount_ == 0) return Fail(error, "image has no sections");
    const std::uint64_t table = optional + optionalSize;
    const std::uint64_t tableEnd = table + std::uint64_t{kSectionHeaderSize} * sectionCount_;
    if (tableEnd > b.size()) return Fail(error, "section table runs past the end of the file");
    sectionTableOffset_ = static_cast<std::uint32_t>(table);
    if (sizeOfHeaders_ < tableEnd) {
        return Fail(error, "SizeOfHeaders " + Hex(sizeOfHeaders_) + " does not cover the section table");
    }
    if (sizeOfHeaders_ > b.size()) {
        return Fail(error, "SizeOfHeaders " + Hex(sizeOfHeaders_) + " runs past the end of the file");
    }
    if (sizeOfHeaders_ % fileAlignment_ != 0) {
        return Fail(error, "SizeOfHeaders " + Hex(sizeOfHeaders_) + " is not a multiple of FileAlignment");
    }
    return true;
}

bool PeFile::ParseSections(std::string* error) {
    const std::span<const std::uint8_t> b = bytes_;
    // Sections follow the headers in ascending order, each starting on a
    // SectionAlignment boundary past the end of the one before.
    std::uint64_t previousEnd = AlignUp(sizeOfHeaders_, sectionAlignment_);
    for (std::uint32_t i = 0; i < sectionCount_; ++i) {
        const std::uint64_t at = sectionTableOffset_ + std::uint64_t{kSectionHeaderSize} * i;
        Section s;
        const auto name = b.subspan(at, 8);
        s.name.assign(name.begin(), std::find(name.begin(), name.end(), std::uint8_t{0}));
        const auto virtualSize = Get<std::uint32_t>(b, at + 8);
        s.virtualAddress = Get<std::uint32_t>(b, at + 12);
        s.rawSize = Get<std::uint32_t>(b, at + 16);
        s.rawOffset = Get<std::uint32_t>(b, at + 20);
        s.characteristics = Get<std::uint32_t>(b, at + 36);
        s.virtualSize = virtualSize != 0 ? virtualSize : s.rawSize;

        if (s.rawSize != 0 && !Fits(s.rawOffset, s.rawSize, b.size())) {
            return Fail(error, "section " + s.name + " runs past the end of the file");
        }
        if (s.virtualSize == 0) return Fail(error, "section " + s.name + " is empty");
        if (s.virtualAddress % sectionAlignment_ != 0) {
            return Fail(error, "section " + s.name + " is not aligned to SectionAlignment");
        }
        if (s.virtualAddress < previousEnd) {
            return Fail(error, "section " + s.name + " overlaps the headers or the section before it");
        }
        if (!Fits(s.virtualAddress, s.virtualSize, sizeOfImage_)) {
            return Fail(error, "section " + s.name + " runs past SizeOfImage");
        }
        previousEnd = s.virtualAddress + AlignUp(s.virtualSize, sectionAlignment_);
        sections_.push_back(std::move(s));
    }
    if (entryPointRva_ >= sizeOfImage_) {
        return Fail(error, "entry point " + Hex(entryPointRva_) + " is outside the image");
    }
    return true;
}

bool PeFile::ParseDirectories(std::string* error) {
    for (std::uint32_t i = 0; i < directoryCount_; ++i) {
        const DataDirectory d = directories_[i];
        if (d.rva == 0 && d.size == 0) continue;
        // The certificate table alone is addressed by file offset: it is not mapped.
        const bool inside = i == kCertificateDirectory ? Fits(d.rva, d.size, bytes_.size())
                                                       : Fits(d.rva, d.size, sizeOfImage_);
        if (!inside) {
            return Fail(error, std::string(kDirectoryNames[i]) + " directory (" + Hex(d.rva) + ", " +
                                   std::to_string(d.size) + " bytes) lies outside the " +
                                   (i == kCertificateDirectory ? "file" : "image"));
        }
    }
    return true;
}

DataDirectory PeFile::Directory(int index) const {
    if (index < 0 || static_cast<std::uint32_t>(index) >= directoryCount_) return {};
    return directories_[static_cast<std::size_t>(index)];
}

std::span<const std::uint8_t> PeFile::FileBackedFrom(std::uint32_t rva) const {
    const std::span<const std::uint8_t> b = bytes_;
    if (rva < sizeOfHeaders_) return b.subspan(rva, sizeOfHeaders_ - rva);
    for (const Section& s : sections_) {
        if (rva < s.virtualAddress || rva - s.virtualAddress >= s.virtualSize) continue;
        const std::uint32_t offset = rva - s.virtualAddress;
        const std::uint32_t backed = std::min(s.rawSize, s.virtualSize);
        if (offset >= backed) return {};
        return b.subspan(s.rawOffset + offset, backed - offset);
    }
    return {};
}

std::optional<std::span<const std::uint8_t>> PeFile::BytesAtRva(std::uint32_t rva, std::uint32_t size) const {
    const std::span<const std::uint8_t> region = FileBackedFrom(rva);
    if (region.empty() || size > region.size()) return std::nullopt;
    return region.first(size);
}

std::optional<std::span<const std::uint8_t>> PeFile::TableAtRva(std::uint32_t rva, std::uint32_t count,
                                                                std::uint32_t width) const {
    if (count == 0) return std::span<const std::uint8_t>();
    const std::uint64_t size = std::uint64_t{count} * width;
    if (size > UINT32_MAX) return std::nullopt;
    return BytesAtRva(rva, static_cast<std::uint32_t>(size));
}

std::optional<std::string_view> PeFile::StringAtRva(std::uint32_t rva) const {
    const std::span<const std::uint8_t> region = FileBackedFrom(rva);
    const auto end = std::find(region.begin(), region.end(), std::uint8_t{0});
    if (end == region.end()) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(region.data()),
                            static_cast<std::size_t>(end - region.begin()));
}

bool PeFile::ParseExports(std::string* error) {
    const DataDirectory dir = Directory(kExportDirectory);
    if (dir.rva == 0) return true;
    const auto header = BytesAtRva(dir.rva, kExportDirectorySize);
    if (!header) return Fail(error, "export directory at " + Hex(dir.rva) + " is not in the file");
    const auto nameRva = Get<std::uint32_t>(*header, 12);
    const auto base = Get<std::uint32_t>(*header, 16);
    const auto functionCount = Get<std::uint32_t>(*header, 20);
    const auto nameCount = Get<std::uint32_t>(*header, 24);
    const auto functionsRva = Get<std::uint32_t>(*header, 28);
    const auto namesRva = Get<std::uint32_t>(*header, 32);
    const auto ordinalsRva = Get<std::uint32_t>(*header, 36);

    const auto dllName = StringAtRva(nameRva);
    if (!dllName) return Fail(error, "export DLL name at " + Hex(nameRva) + " is out of range");
    exports_.dllName = *dllName;
    exports_.ordinalBase = base;
    exports_.addressTableSize = functionCount;
    if (functionCount != 0 && std::uint64_t{base} + functionCount - 1 > 0xFFFF) {
        return Fail(error, "export ordinals run past 65535");
    }
    const auto functions = TableAtRva(functionsRva, functionCount, 4);
    if (!functions) return Fail(error, "export address table at " + Hex(functionsRva) + " is out of range");
    const auto names = TableAtRva(namesRva, nameCount, 4);
    if (!names) return Fail(error, "export name pointer table at " + Hex(namesRva) + " is out of range");
    const auto ordinals = TableAtRva(ordinalsRva, nameCount, 2);
    if (!ordinals) return Fail(error, "export ordinal table at " + Hex(ordinalsRva) + " is out of range");

    std::vector<bool> named(functionCount, false);
    std::string_view previous;
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        const auto pointer = Get<std::uint32_t>(*names, 4 * i);
        const auto name = StringAtRva(pointer);
        if (!name) return Fail(error, "export name pointer " + Hex(pointer) + " is out of range");
        // Lookups by name are binary searches, so an unsorted table hides exports.
        if (i > 0 && !(previous < *name)) return Fail(error, "export names are not sorted");
        previous = *name;
        const auto index = Get<std::uint16_t>(*ordinals, 2 * i);
        if (index >= functionCount) {
            return Fail(error, "export " + std::string(*name) + " has an index past the address table");
        }
        const auto rva = Get<std::uint32_t>(*functions, 4 * std::uint64_t{index});
        if (rva == 0) return Fail(error, "export " + std::string(*name) + " has no address");
        named[index] = true;
        exports_.entries.push_back({std::string(*name), static_cast<std::uint16_t>(base + index), rva, {}});
    }
    for (std::uint32_t index = 0; index < functionCount; ++index) {
        const auto rva = Get<std::uint32_t>(*functions, 4 * std::uint64_t{index});
        if (rva != 0 && !named[index]) {
            exports_.entries.push_back({{}, static_cast<std::uint16_t>(base + index), rva, {}});
        }
    }
    for (Export& e : exports_.entries) {
        const std::string label = e.name.empty() ? "#" + std::to_string(e.ordinal) : e.name;
        if (e.rva >= dir.rva && e.rva - dir.rva < dir.size) {
            const auto forwarder = StringAtRva(e.rva);
            if (!forwarder) return Fail(error, "forwarder of export " + label + " is out of range");
            e.forwarder = *forwarder;
        } else if (e.rva >= sizeOfImage_) {
            return Fail(error, "export " + label + " at " + Hex(e.rva) + " is outside the image");
        }
    }
    std::stable_sort(exports_.entries.begin(), exports_.entries.end(),
                     [](const Export& a, const Export& b) { return a.ordinal < b.ordinal; });
    return true;
}

bool PeFile::ParseImports(std::string* error) {
    const DataDirectory dir = Directory(kImportDirectory);
    if (dir.rva == 0) return true;
    // Descriptors run to an all-zero one; each must be in the file, which
    // bounds the walk.
    for (std::uint64_t at = dir.rva;; at += kImportDescriptorSize) {
        const auto descriptor = at <= UINT32_MAX
                                    ? BytesAtRva(static_cast<std::uint32_t>(at), kImportDescriptorSize)
                                    : std::nullopt;
        if (!descriptor) return Fail(error, "import descriptor at " + Hex(at) + " is out of range");
        if (std::all_of(descriptor->begin(), descriptor->end(), [](std::uint8_t v) { return v == 0; })) break;

        const auto lookupRva = Get<std::uint32_t>(*descriptor, 0);
        const auto nameRva = Get<std::uint32_t>(*descriptor, 12);
        const auto addressRva = Get<std::uint32_t>(*descriptor, 16);
        const auto dll = StringAtRva(nameRva);
        if (!dll) return Fail(error, "import name at " + Hex(nameRva) + " is out of range");
        Import import{std::string(*dll), {}};
        if (addressRva == 0) return Fail(error, "imports from " + import.dll + " have no address table");
        const std::uint32_t tableRva = lookupRva != 0 ? lookupRva : addressRva;

        for (std::uint64_t i = 0;; ++i) {
            const std::uint64_t entryRva = tableRva + 8 * i;
            const std::uint64_t slotRva = addressRva + 8 * i;
            const auto entry =
                entryRva <= UINT32_MAX ? BytesAtRva(static_cast<std::uint32_t>(entryRva), 8) : std::nullopt;
            if (!entry) return Fail(error, "import lookup table of " + import.dll + " runs out of the file");
            const auto value = Get<std::uint64_t>(*entry, 0);
            if (value == 0) break;
            if (!Fits(slotRva, 8, sizeOfImage_)) {
                return Fail(error, "import address table of " + import.dll + " runs past the image");
            }
            ImportedFunction function;
            function.slotRva = static_cast<std::uint32_t>(slotRva);
            if (value >> 63) {
                if ((value & 0x7FFFFFFFFFFF0000) != 0) {
                    return Fail(error, "import by ordinal from " + import.dll + " has reserved bits set");
                }
                function.byOrdinal = true;
                function.name = "#" + std::to_string(value & 0xFFFF);
            } else {
                if (value > 0x7FFFFFFF) {
                    return Fail(error,
                                "import hint/name entry from " + import.dll + " has reserved bits set");
                }
                const auto hintName = static_cast<std::uint32_t>(value);
                const auto name = hintName < UINT32_MAX - 1 ? StringAtRva(hintName + 2) : std::nullopt;
                if (!BytesAtRva(hintName, 2) || !name) {
                    return Fail(error, "import name at " + Hex(hintName) + " from " + import.dll +
                                           " is out of range");
                }
                function.name = *name;
            }
            import.functions.push_back(std::move(function));
        }
        imports_.push_back(std::move(import));
    }
    return true;
}

bool PeFile::ParseRelocations(std::string* error) {
    const DataDirectory dir = Directory(kBaseRelocationDirectory);
    if (dir.rva == 0) return true;
    const auto data = BytesAtRva(dir.rva, dir.size);
    if (!data) return Fail(error, "base relocation directory is not in the file");
    std::uint32_t at = 0;
    while (at < data->size()) {
        const std::string block = "base relocation block at offset " + Hex(at);
        if (data->size() - at < 8) return Fail(error, block + " is truncated");
        const auto page = Get<std::uint32_t>(*data, at);
        const auto size = Get<std::uint32_t>(*data, at + 4);
        if (size < 8)
            return Fail(error, block + " has size " + std::to_string(size) + ", less than its header");
        if (size % 2 != 0) return Fail(error, block + " has odd size " + std::to_string(size));
        if (size > data->size() - at) return Fail(error, block + " runs past the directory");
        for (std::uint32_t e = at + 8; e < at + size; e += 2) {
            const auto entry = Get<std::uint16_t>(*data, e);
            const auto type = static_cast<std::uint8_t>(entry >> 12);
            const std::uint64_t target = std::uint64_t{page} + (entry & 0xFFF);
            std::uint32_t width = 0;
            switch (type) {
                case kRelocAbsolute:
                    break;
                case kRelocHigh:
                case kRelocLow:
                    width = 2;
                    break;
                case kRelocHighAdj:
                    // Its second slot holds the low half of the addend.
                    if (e + 2 >= at + size) return Fail(error, block + " ends inside a HIGHADJ relocation");
                    e += 2;
                    width = 2;
                    break;
                case kRelocHighLow:
                    width = 4;
                    break;
                case kRelocDir64:
                    width = 8;
                    break;
                default:
                    return Fail(error, "unknown relocation type " + std::to_string(type) + " in " + block);
            }
            if (width != 0 && !Fits(target, width, sizeOfImage_)) {
                return Fail(error, "relocation target " + Hex(target) + " is outside the image");
            }
            relocations_.push_back({static_cast<std::uint32_t>(target), type});
        }
        at += size;
    }
    return true;
}

bool PeFile::ParseDebug(std::string* error) {
    const DataDirectory dir = Directory(kDebugDirectory);
    if (dir.rva == 0) return true;
    if (dir.size % kDebugEntrySize != 0) {
        return Fail(error, "debug directory size " + std::to_string(dir.size) + " is not a multiple of 28");
    }
    const auto entries = BytesAtRva(dir.rva, dir.size);
    if (!entries) return Fail(error, "debug directory is not in the file");
    for (std::uint32_t at = 0; at < dir.size; at += kDebugEntrySize) {
        const auto type = Get<std::uint32_t>(*entries, at + 12);
        const bool wanted = (type == kDebugTypeCodeView && !codeView_) ||
                            (type == kDebugTypeExDllCharacteristics && !extendedDllCharacteristics_);
        if (!wanted) continue;
        const auto size = Get<std::uint32_t>(*entries, at + 16);
        const auto rva = Get<std::uint32_t>(*entries, at + 20);
        const auto offset = Get<std::uint32_t>(*entries, at + 24);
        std::optional<std::span<const std::uint8_t>> record;
        if (rva != 0) {
            record = BytesAtRva(rva, size);
        } else if (Fits(offset, size, bytes_.size())) {
            record = std::span<const std::uint8_t>(bytes_).subspan(offset, size);
        }
        if (type == kDebugTypeExDllCharacteristics) {
            if (!record) return Fail(error, "extended DLL characteristics record is out of range");
            if (record->size() < 4) {
                return Fail(error,
                            "extended DLL characteristics record of " + std::to_string(size) + " bytes");
            }
            extendedDllCharacteristics_ = Get<std::uint32_t>(*record, 0);
            continue;
        }
        if (!record) return Fail(error, "CodeView record is out of range");
        if (record->size() < 4) return Fail(error, "CodeView record of " + std::to_string(size) + " bytes");
        // Older CodeView formats carry no GUID: reported as absent.
        if (Get<std::uint32_t>(*record, 0) != kCodeViewRsds) continue;
        if (record->size() <= kCodeViewHeaderSize) return Fail(error, "CodeView RSDS record is truncated");
        CodeViewRecord cv;
        std::copy_n(record->begin() + 4, cv.guid.size(), cv.guid.begin());
        cv.age = Get<std::uint32_t>(*record, 20);
        const auto path = record->subspan(kCodeViewHeaderSize);
        const auto end = std::find(path.begin(), path.end(), std::uint8_t{0});
        if (end == path.end()) return Fail(error, "CodeView PDB path is not terminated within its record");
        cv.pdbPath.assign(path.begin(), end);
        codeView_ = std::move(cv);
    }
    return true;
}

// The structure is as long as its own size field says, and the platform
// reads no field past it. Control Flow Guard's fields are needed only by an
// image marked GUARD_CF; where present, every address they hold must lie in
// the image, since a loader writes to the two pointer slots and trusts the
// table.
bool PeFile::ParseLoadConfig(std::string* error) {
    const DataDirectory dir = Directory(kLoadConfigDirectory);
    const bool guardCf = (dllCharacteristics_ & kDllGuardCf) != 0;
    if (dir.rva == 0) {
        if (guardCf) return Fail(error, "image is marked GUARD_CF but has no load configuration");
        return true;
    }
    if (dir.size < 4) {
        return Fail(error, "load configuration directory of " + std::to_string(dir.size) +
                               " bytes has no room for its size field");
    }
    const auto sizeField = BytesAtRva(dir.rva, 4);
    if (!sizeField) return Fail(error, "load configuration at " + Hex(dir.rva) + " is not in the file");
    LoadConfig config;
    config.size = Get<std::uint32_t>(*sizeField, 0);
    const std::string described = "load configuration of " + std::to_string(config.size) + " bytes";
    if (config.size < 4 || config.size > dir.size) {
        return Fail(error,
                    described + " does not fit its directory of " + std::to_string(dir.size) + " bytes");
    }
    const auto bytes = BytesAtRva(dir.rva, config.size);
    if (!bytes) return Fail(error, described + " runs out of the file");
    config.hasGuardFields = config.size >= kGuardFlagsOffset + 4;
    if (!config.hasGuardFields) {
        if (guardCf) return Fail(error, described + " is too small for the guard fields that GUARD_CF needs");
        loadConfig_ = std::move(config);
        return true;
    }

    // An address of `width` bytes in the image, as an RVA; 0 stays 0.
    const auto rvaOf = [&](std::uint64_t va, std::uint64_t width, const std::string& what,
                           std::uint32_t* rva) {
        *rva = 0;
        if (va == 0) return true;
        if (va < imageBase_ || !Fits(va - imageBase_, width, sizeOfImage_)) {
            return Fail(error, what + " " + Hex(va) + " is outside the image");
        }
        *rva = static_cast<std::uint32_t>(va - imageBase_);
        return true;
    };
    const auto checkSlot = Get<std::uint64_t>(*bytes, kGuardCheckFunctionPointerOffset);
    const auto dispatchSlot = Get<std::uint64_t>(*bytes, kGuardDispatchFunctionPointerOffset);
    const auto table = Get<std::uint64_t>(*bytes, kGuardFunctionTableOffset);
    config.guardFunctionCount = Get<std::uint64_t>(*bytes, kGuardFunctionCountOffset);
    config.guardFlags = Get<std::uint32_t>(*bytes, kGuardFlagsOffset);
    if (!rvaOf(checkSlot, 8, "guard check function pointer", &config.guardCheckFunctionPointerRva) ||
        !rvaOf(dispatchSlot, 8, "guard dispatch function pointer", &config.guardDispatchFunctionPointerRva)) {
        return false;
    }

    const std::uint64_t stride =
        4 + ((config.guardFlags & kGuardFunctionTableStrideMask) >> kGuardFunctionTableStrideShift);
    const std::uint64_t count = config.guardFunctionCount;
    const std::string tableOf = "guard function table of " + std::to_string(count) + " entries of " +
                                std::to_string(stride) + " bytes";
    if (count != 0 && table == 0) return Fail(error, tableOf + " has no address");
    if (count > sizeOfImage_ / stride) return Fail(error, tableOf + " is larger than the image");
    if (!rvaOf(table, count * stride, tableOf + " at", &config.guardFunctionTableRva)) return false;
    const auto entries = TableAtRva(config.guardFunctionTableRva, static_cast<std::uint32_t>(count),
                                    static_cast<std::uint32_t>(stride));
    if (!entries) return Fail(error, tableOf + " at " + Hex(table) + " is not in the file");
    config.guardFunctions.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto rva = Get<std::uint32_t>(*entries, i * stride);
        if (rva >= sizeOfImage_)
            return Fail(error, "guard function table entry " + Hex(rva) + " is outside the image");
        config.guardFunctions.push_back(rva);
    }
    loadConfig_ = std::move(config);
    return true;
}

bool PeFile::ParseResources(std::string* error) {
    const DataDirectory dir = Directory(kResourceDirectory);
    if (dir.rva == 0) return true;
    const auto tree = BytesAtRva(dir.rva, dir.size);
    if (!tree) return Fail(error, "resource directory is not in the file");
    std::vector<std::uint32_t> visited;
    return ParseResourceTable(*tree, 0, 0, {}, visited, error);
}

// Levels 0, 1 and 2 are type, name and language; language entries point at
// data. Each table may be visited once, so a table shared or reached in a
// cycle cannot multiply the work.
bool PeFile::ParseResourceTable(std::span<const std::uint8_t> tree, std::uint32_t offset, int level,
                                ResourceLeaf leaf, std::vector<std::uint32_t>& visited, std::string* error) {
    const std::string table = "resource table at offset " + Hex(offset);
    if (std::find(visited.begin(), visited.end(), offset) != visited.end()) {
        return Fail(error, table + " is reached twice");
    }
    visited.push_back(offset);
    if (!Fits(offset, 16, tree.size())) return Fail(error, table + " runs past the resource directory");
    const std::uint32_t count =
        std::uint32_t{Get<std::uint16_t>(tree, offset + 12)} + Get<std::uint16_t>(tree, offset + 14);
    if (!Fits(std::uint64_t{offset} + 16, 8 * std::uint64_t{count}, tree.size())) {
        return Fail(error, "entries of " + table + " run past the resource directory");
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = std::uint64_t{offset} + 16 + 8 * i;
        const auto id = Get<std::uint32_t>(tree, at);
        const auto target = Get<std::uint32_t>(tree, at + 4);
        const bool named = (id & 0x80000000) != 0;
        if (named) {
            const std::uint32_t nameOffset = id & 0x7FFFFFFF;
            if (!Fits(nameOffset, 2, tree.size()) ||
                !Fits(std::uint64_t{nameOffset} + 2, 2 * std::uint64_t{Get<std::uint16_t>(tree, nameOffset)},
                      tree.size())) {
                return Fail(error, "resource name in " + table + " runs past the resource directory");
            }
        }
        ResourceLeaf next = leaf;
        if (level == 0) {
            next.numeric = !named;
            next.type = id;
        } else if (level == 1) {
            next.numeric = next.numeric && !named;
            next.name = id;
        }
        const bool isTable = (target & 0x80000000) != 0;
        const std::uint32_t targetOffset = target & 0x7FFFFFFF;
        if (level < 2) {
            if (!isTable) return Fail(error, "resource entry in " + table + " points at data, not a table");
            if (!ParseResourceTable(tree, targetOffset, level + 1, next, visited, error)) return false;
            continue;
        }
        if (isTable) return Fail(error, "resource language entry in " + table + " points at a table");
        if (!Fits(targetOffset, 16, tree.size())) {
            return Fail(error,
                        "resource data entry at offset " + Hex(targetOffset) + " runs past the directory");
        }
        next.rva = Get<std::uint32_t>(tree, targetOffset);
        next.size = Get<std::uint32_t>(tree, std::uint64_t{targetOffset} + 4);
        if (!BytesAtRva(next.rva, next.size)) {
            return Fail(error, "resource data at " + Hex(next.rva) + " (" + std::to_string(next.size) +
                                   " bytes) is not in the file");
        }
        resources_.push_back(next);
    }
    return true;
}

std::optional<std::span<const std::uint8_t>> PeFile::Resource(std::uint16_t type, std::uint16_t name) const {
    for (const ResourceLeaf& leaf : resources_) {
        if (leaf.numeric && leaf.type == type && leaf.name == name) return BytesAtRva(leaf.rva, leaf.size);
    }
    return std::nullopt;
}

// The sum of the file as 16-bit little-endian words, folded into 16 bits as
// it goes, with the CheckSum field read as zero; then plus the file length.
std::uint32_t PeFile::ComputeCheckSum() const {
    const std::uint64_t field = std::uint64_t{optionalHeaderOffset_} + kCheckSumOffset;
    const auto byteAt = [&](std::uint64_t i) -> std::uint32_t {
        if (i >= bytes_.size() || (i >= field && i < field + 4)) return 0;
        return bytes_[i];
    };
    std::uint32_t sum = 0;
    for (std::uint64_t i = 0; i < bytes_.size(); i += 2) {
        sum += byteAt(i) | (byteAt(i + 1) << 8);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return sum + static_cast<std::uint32_t>(bytes_.size());
}

}  // namespace mervak::pe
