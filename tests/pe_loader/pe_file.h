// A PE32+ image held as its file's bytes, validated as a whole when parsed:
// every header field, table and string that the accessors or the loader use
// has been bounds-checked against the file and the image, so nothing after
// Parse reads outside either. Malformed input is refused with a message.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mervak::pe {

inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kMachineArm64 = 0xAA64;
#if defined(__x86_64__)
inline constexpr std::uint16_t kHostMachine = kMachineAmd64;
#else
inline constexpr std::uint16_t kHostMachine = kMachineArm64;
#endif

// "0x" and upper-case hex digits, as the messages print numbers.
std::string Hex(std::uint64_t value);

// File header characteristics.
inline constexpr std::uint16_t kFileRelocsStripped = 0x0001;
inline constexpr std::uint16_t kFileDll = 0x2000;

// DLL characteristics of the optional header, and the extended ones of the
// debug directory.
inline constexpr std::uint16_t kDllGuardCf = 0x4000;
inline constexpr std::uint32_t kDllExCetCompat = 0x0001;

// Guard flags of the load configuration.
inline constexpr std::uint32_t kGuardCfInstrumented = 0x00000100;
inline constexpr std::uint32_t kGuardCfFunctionTablePresent = 0x00000400;
// How many bytes of flags follow each function table entry's RVA.
inline constexpr std::uint32_t kGuardFunctionTableStrideMask = 0xF0000000;
inline constexpr int kGuardFunctionTableStrideShift = 28;

// Section characteristics.
inline constexpr std::uint32_t kSectionExecute = 0x20000000;
inline constexpr std::uint32_t kSectionRead = 0x40000000;
inline constexpr std::uint32_t kSectionWrite = 0x80000000;

// Data directory indices.
inline constexpr int kExportDirectory = 0;
inline constexpr int kImportDirectory = 1;
inline constexpr int kResourceDirectory = 2;
inline constexpr int kExceptionDirectory = 3;
inline constexpr int kCertificateDirectory = 4;
inline constexpr int kBaseRelocationDirectory = 5;
inline constexpr int kDebugDirectory = 6;
inline constexpr int kTlsDirectory = 9;
inline constexpr int kLoadConfigDirectory = 10;
inline constexpr int kImportAddressTableDirectory = 12;
inline constexpr int kMaxDirectories = 16;

// Base relocation types a 64-bit image of these machines may carry.
inline constexpr std::uint8_t kRelocAbsolute = 0;
inline constexpr std::uint8_t kRelocHigh = 1;
inline constexpr std::uint8_t kRelocLow = 2;
inline constexpr std::uint8_t kRelocHighLow = 3;
inline constexpr std::uint8_t kRelocHighAdj = 4;
inline constexpr std::uint8_t kRelocDir64 = 10;

inline constexpr std::uint16_t kResourceTypeVersion = 16;

// Optional header subsystems.
inline constexpr std::uint16_t kSubsystemWindowsGui = 2;
inline constexpr std::uint16_t kSubsystemWindowsConsole = 3;

struct DataDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

struct Section {
    std::string name;  // as stored: up to 8 bytes, so a long name reads "/N"
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;  // SizeOfRawData where the header says 0, as the loader maps it
    std::uint32_t rawOffset = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t characteristics = 0;
};

struct Export {
    std::string name;  // empty when exported by ordinal only
    std::uint16_t ordinal = 0;
    std::uint32_t rva = 0;
    std::string forwarder;  // "DLL.Function" when forwarded; rva then points at that string
};

struct ExportTable {
    std::string dllName;
    std::uint32_t ordinalBase = 0;
    std::uint32_t addressTableSize = 0;  // slots, the empty ones too
    std::vector<Export> entries;         // in ordinal order, no empty slot
};

struct ImportedFunction {
    std::string name;  // "#N" when imported by ordinal N
    bool byOrdinal = false;
    std::uint32_t slotRva = 0;  // its 8-byte entry in the import address table
};

struct Import {
    std::string dll;
    std::vector<ImportedFunction> functions;
};

struct BaseRelocation {
    std::uint32_t rva = 0;  // the block's page plus the entry's offset
    std::uint8_t type = 0;
};

struct CodeViewRecord {
    std::array<std::uint8_t, 16> guid{};  // as stored
    std::uint32_t age = 0;
    std::string pdbPath;
};

struct Version {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    bool operator==(const Version&) const = default;
};

// The load configuration as far as Control Flow Guard reads it. The file
// holds addresses at the preferred base; here they are RVAs, 0 where the
// structure holds none, and each one has been checked to lie in the image.
struct LoadConfig {
    std::uint32_t size = 0;       // the structure's own size field
    bool hasGuardFields = false;  // size reaches GuardFlags; every field below is 0 otherwise
    std::uint32_t guardCheckFunctionPointerRva = 0;     // the slot guarded calls check through
    std::uint32_t guardDispatchFunctionPointerRva = 0;  // the slot guarded calls dispatch through
    std::uint32_t guardFunctionTableRva = 0;
    std::uint64_t guardFunctionCount = 0;
    std::uint32_t guardFlags = 0;
    std::vector<std::uint32_t> guardFunctions;  // the table's RVAs, in its order
};

class PeFile {
public:
    static std::optional<PeFile> Parse(std::vector<std::uint8_t> bytes, std::string* error);
    static std::optional<PeFile> Read(const std::string& path, std::string* error);

    std::span<const std::uint8_t> Bytes() const { return bytes_; }

    std::uint16_t Machine() const { return machine_; }
    std::uint16_t Characteristics() const { return characteristics_; }
    std::uint16_t DllCharacteristics() const { return dllCharacteristics_; }
    std::uint32_t TimeDateStamp() const { return timeDateStamp_; }
    std::uint32_t CheckSum() const { return checkSum_; }
    std::uint32_t ComputeCheckSum() const;
    std::uint32_t EntryPointRva() const { return entryPointRva_; }
    std::uint64_t ImageBase() const { return imageBase_; }
    std::uint32_t SizeOfImage() const { return sizeOfImage_; }
    std::uint32_t SectionAlignment() const { return sectionAlignment_; }
    std::uint32_t SizeOfHeaders() const { return sizeOfHeaders_; }
    Version OperatingSystemVersion() const { return osVersion_; }
    Version SubsystemVersion() const { return subsystemVersion_; }
    std::uint16_t Subsystem() const { return subsystem_; }

    const std::vector<Section>& Sections() const { return sections_; }
    // {0, 0} for a directory the image does not have.
    DataDirectory Directory(int index) const;

    const ExportTable& Exports() const { return exports_; }
    const std::vector<Import>& Imports() const { return imports_; }
    const std::vector<BaseRelocation>& Relocations() const { return relocations_; }
    const std::optional<CodeViewRecord>& CodeView() const { return codeView_; }
    bool HasTlsDirectory() const { return Directory(kTlsDirectory).rva != 0; }
    const std::optional<LoadConfig>& LoadConfiguration() const { return loadConfig_; }
    // The debug directory's extended DLL characteristics, when it has them.
    std::optional<std::uint32_t> ExtendedDllCharacteristics() const { return extendedDllCharacteristics_; }

    // The data of the first language of the resource with this numeric type
    // and name.
    std::optional<std::span<const std::uint8_t>> Resource(std::uint16_t type, std::uint16_t name) const;

    // The file's bytes behind [rva, rva + size) of the mapped image, when
    // they lie within the headers or within one section's initialised data.
    std::optional<std::span<const std::uint8_t>> BytesAtRva(std::uint32_t rva, std::uint32_t size) const;

private:
    struct ResourceLeaf {
        bool numeric = false;  // type and name are both IDs
        std::uint32_t type = 0;
        std::uint32_t name = 0;
        std::uint32_t rva = 0;
        std::uint32_t size = 0;
    };

    explicit PeFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    bool ParseHeaders(std::string* error);
    bool ParseSections(std::string* error);
    bool ParseDirectories(std::string* error);
    bool ParseExports(std::string* error);
    bool ParseImports(std::string* error);
    bool ParseRelocations(std::string* error);
    bool ParseDebug(std::string* error);
    bool ParseLoadConfig(std::string* error);
    bool ParseResources(std::string* error);
    bool ParseResourceTable(std::span<const std::uint8_t> tree, std::uint32_t offset, int level,
                            ResourceLeaf leaf, std::vector<std::uint32_t>& visited, std::string* error);

    // The file-backed bytes from rva to the end of its region.
    std::span<const std::uint8_t> FileBackedFrom(std::uint32_t rva) const;
    std::optional<std::span<const std::uint8_t>> TableAtRva(std::uint32_t rva, std::uint32_t count,
                                                            std::uint32_t width) const;
    std::optional<std::string_view> StringAtRva(std::uint32_t rva) const;

    std::vector<std::uint8_t> bytes_;
    std::uint32_t optionalHeaderOffset_ = 0;
    std::uint32_t sectionTableOffset_ = 0;
    std::uint16_t machine_ = 0;
    std::uint16_t characteristics_ = 0;
    std::uint16_t dllCharacteristics_ = 0;
    std::uint16_t sectionCount_ = 0;
    std::uint32_t timeDateStamp_ = 0;
    std::uint32_t checkSum_ = 0;
    std::uint32_t entryPointRva_ = 0;
    std::uint64_t imageBase_ = 0;
    std::uint32_t sectionAlignment_ = 0;
    std::uint32_t fileAlignment_ = 0;
    std::uint32_t sizeOfImage_ = 0;
    std::uint32_t sizeOfHeaders_ = 0;
    Version osVersion_;
    Version subsystemVersion_;
    std::uint16_t subsystem_ = 0;
    std::uint32_t directoryCount_ = 0;
    std::array<DataDirectory, kMaxDirectories> directories_{};
    std::vector<Section> sections_;
    ExportTable exports_;
    std::vector<Import> imports_;
    std::vector<BaseRelocation> relocations_;
    std::optional<CodeViewRecord> codeView_;
    std::optional<std::uint32_t> extendedDllCharacteristics_;
    std::optional<LoadConfig> loadConfig_;
    std::vector<ResourceLeaf> resources_;
};

}  // namespace mervak::pe
