// The shipped images' binary interface, read from the files themselves: the
// DLL (MERVAK_DLL) and the viewer beside it. For each: machine and kind, the
// system DLLs it imports from, flags and sections, the guard's load
// configuration and function table, the entry point, the checksum, the debug
// record and the version record. For the DLL also its exports and ordinals,
// its exact imports and guard set, and the metadata region. The same checks
// for both architectures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loader/standin_imports.h"
#include "pe_loader/pe_file.h"
#include "pe_loader/pe_loader.h"
#include "pe_loader/version_resource.h"
#include "support/format_bytes.h"
#include "support/shipped_image.h"

namespace mervak::test {
namespace {

constexpr std::uint16_t kDynamicBase = 0x0040;
constexpr std::uint16_t kHighEntropyVa = 0x0020;
constexpr std::uint16_t kNxCompat = 0x0100;
constexpr std::uint16_t kGuardCf = 0x4000;
constexpr std::uint32_t kGuardCfInstrumented = 0x00000100;
constexpr std::uint32_t kGuardCfFunctionTablePresent = 0x00000400;
constexpr std::uint32_t kGuardCfLongJumpTablePresent = 0x00010000;
constexpr std::uint32_t kExCetCompat = 0x0001;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kMachineArm64 = 0xAA64;
// The 64-bit load configuration up to the long-jump table's count, the last
// field that the guard's linker checks.
constexpr std::uint32_t kLoadConfigSize = 192;

// Enough bytes for the instructions below: prefixes, opcode and ModRM on
// x64, one instruction on ARM64.
constexpr std::uint32_t kLongestFirstInstruction = 4;

// Returns and jumps through a register or memory, as they begin: x64's
// after any of the prefixes that leave them what they are (operand size,
// rep as in `rep ret`, notrack, and REX).
struct X64Opcode {
    std::uint8_t opcode;
    int modrmReg;  // the ModRM byte's reg field that selects it, or -1
    const char* name;
};
constexpr X64Opcode kX64ReturnsAndIndirectJumps[] = {
    {0xC3, -1, "ret"},           {0xC2, -1, "ret imm16"},  {0xCB, -1, "far ret"},
    {0xCA, -1, "far ret imm16"}, {0xFF, 4, "jmp reg/mem"}, {0xFF, 5, "far jmp mem"},
};
struct Arm64Encoding {
    std::uint32_t mask;
    std::uint32_t value;
    const char* name;
};
constexpr Arm64Encoding kArm64ReturnsAndIndirectJumps[] = {
    {0xFFFFFC1F, 0xD65F0000, "ret"},       {0xFFFFFBFF, 0xD65F0BFF, "retaa/retab"},
    {0xFFFFFC1F, 0xD61F0000, "br"},        {0xFFFFF81F, 0xD61F081F, "braaz/brabz"},
    {0xFFFFF800, 0xD71F0800, "braa/brab"}, {0xFFFFFFFF, 0xD69F03E0, "eret"},
};

// The name of the return or indirect jump that `code` begins with, or
// empty.
std::string_view ReturnOrIndirectJumpAtStart(std::uint16_t machine, std::span<const std::uint8_t> code) {
    if (machine == kMachineArm64) {
        if (code.size() < 4) return {};
        const std::uint32_t instruction =
            code[0] | code[1] << 8 | code[2] << 16 | std::uint32_t{code[3]} << 24;
        for (const Arm64Encoding& encoding : kArm64ReturnsAndIndirectJumps)
            if ((instruction & encoding.mask) == encoding.value) return encoding.name;
        return {};
    }
    std::size_t at = 0;
    while (at < code.size() && (code[at] == 0x66 || code[at] == 0xF3 || code[at] == 0x3E)) ++at;
    if (at < code.size() && (code[at] & 0xF0) == 0x40) ++at;
    if (at == code.size()) return {};
    for (const X64Opcode& entry : kX64ReturnsAndIndirectJumps) {
        if (code[at] != entry.opcode) continue;
        if (entry.modrmReg < 0) return entry.name;
        if (at + 1 < code.size() && (code[at + 1] >> 3 & 7) == entry.modrmReg) return entry.name;
    }
    return {};
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        constexpr char kDigits[] = "0123456789abcdef";
        text += {kDigits[byte >> 4], kDigits[byte & 15], ' '};
    }
    return text;
}

// The decoder itself, on both machines' encodings whatever this DLL's.
TEST(FirstInstruction, IsFoundAReturnOrAnIndirectJumpExactlyWhenItIsOne) {
    const struct {
        std::uint16_t machine;
        Bytes code;
        std::string_view expected;  // empty: neither
    } cases[] = {
        {kMachineAmd64, {0xC3}, "ret"},
        {kMachineAmd64, {0xF3, 0xC3}, "ret"},
        {kMachineAmd64, {0xC2, 0x08, 0x00}, "ret imm16"},
        {kMachineAmd64, {0xFF, 0xE0}, "jmp reg/mem"},              // jmp rax
        {kMachineAmd64, {0x41, 0xFF, 0xE3}, "jmp reg/mem"},        // jmp r11
        {kMachineAmd64, {0x3E, 0xFF, 0xE0}, "jmp reg/mem"},        // notrack jmp rax
        {kMachineAmd64, {0x48, 0xFF, 0x25, 0x10}, "jmp reg/mem"},  // jmp [rip+...]
        {kMachineAmd64, {0xFF, 0x2D, 0x00, 0x00}, "far jmp mem"},
        {kMachineAmd64, {0xFF, 0xD0}, ""},              // call rax
        {kMachineAmd64, {0xFF, 0x15, 0x00, 0x00}, ""},  // call [rip+...]
        {kMachineAmd64, {0xE9, 0x00, 0x00, 0x00}, ""},  // jmp rel32
        {kMachineAmd64, {0x48, 0x83, 0xEC, 0x28}, ""},  // sub rsp, 40
        {kMachineAmd64, {0x56}, ""},                    // push rsi
        {kMachineArm64, {0xC0, 0x03, 0x5F, 0xD6}, "ret"},
        {kMachineArm64, {0x20, 0x02, 0x5F, 0xD6}, "ret"},  // ret x17
        {kMachineArm64, {0xFF, 0x0B, 0x5F, 0xD6}, "retaa/retab"},
        {kMachineArm64, {0xE0, 0x01, 0x1F, 0xD6}, "br"},           // br x15
        {kMachineArm64, {0x80, 0x00, 0x1F, 0xD6}, "br"},           // br x4
        {kMachineArm64, {0xFF, 0x09, 0x1F, 0xD6}, "braaz/brabz"},  // braaz x15
        {kMachineArm64, {0x20, 0x0E, 0x1F, 0xD7}, "braa/brab"},    // brab x17, x0
        {kMachineArm64, {0x00, 0x01, 0x3F, 0xD6}, ""},             // blr x8
        {kMachineArm64, {0x10, 0x00, 0x00, 0x14}, ""},             // b
        {kMachineArm64, {0xFD, 0x7B, 0xBF, 0xA9}, ""},             // stp x29, x30, [sp, #-16]!
        {kMachineArm64, {0x1F, 0x20, 0x03, 0xD5}, ""},             // nop
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReturnOrIndirectJumpAtStart(c.machine, c.code), c.expected)
            << pe::Hex(c.machine) << ": " << HexBytes(c.code);
    }
}

const pe::Section* SectionAt(const pe::PeFile& file, std::uint32_t rva) {
    for (const pe::Section& section : file.Sections())
        if (rva >= section.virtualAddress && rva - section.virtualAddress < section.virtualSize)
            return &section;
    return nullptr;
}

const std::vector<std::uint32_t>& GuardFunctions(const pe::PeFile& file) {
    static const std::vector<std::uint32_t> none;
    return file.LoadConfiguration() ? file.LoadConfiguration()->guardFunctions : none;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

constexpr std::uint32_t kFileTypeApp = 1;
constexpr std::uint32_t kFileTypeDll = 2;

// Each shipped image, and what is its own; the checks of ShippedImages hold
// for every one.
struct ShippedImageCase {
    const char* name;
    std::string (*path)();
    bool isDll;
    std::optional<std::uint16_t> subsystem;  // none for the DLL: the system reads a program's only
    const char* pdbName;
    std::optional<std::uint64_t> maxFileSize;
    std::uint32_t fileType;
    std::span<const VersionString> versionStrings;
};
const ShippedImageCase kShippedImages[] = {
    {.name = "MervakLogLib.dll",
     .path = DllPath,
     .isDll = true,
     .subsystem = std::nullopt,
     .pdbName = "MervakLogLib.pdb",
     .maxFileSize = std::nullopt,
     .fileType = kFileTypeDll,
     .versionStrings = kVersionStrings},
    // Copied alone onto a machine, it runs in the console it is started from.
    {.name = "mervak-watch.exe",
     .path = WatchPath,
     .isDll = false,
     .subsystem = pe::kSubsystemWindowsConsole,
     .pdbName = "mervak-watch.pdb",
     .maxFileSize = 64 * 1024,
     .fileType = kFileTypeApp,
     .versionStrings = kViewerVersionStrings},
};

// The DLLs of Windows itself that any shipped image may import from: no C
// or C++ runtime, nothing that must be installed beside it.
const std::set<std::string> kSystemDlls = {"ADVAPI32.DLL", "KERNEL32.DLL"};

class ShippedImages : public ::testing::Test {
protected:
    void SetUp() override {
        for (const ShippedImageCase& image : kShippedImages) {
            std::string error;
            std::optional<pe::PeFile> file = pe::PeFile::Read(image.path(), &error);
            ASSERT_TRUE(file.has_value()) << image.name << " '" << image.path() << "': " << error;
            loaded_.push_back({&image, std::move(*file)});
        }
    }

    // Runs `check(image, file)` on each shipped image, its failures named by
    // the image; a fatal failure ends that image's check only.
    template <typename Check>
    void ForEachImage(Check check) const {
        for (const Loaded& loaded : loaded_) {
            SCOPED_TRACE(loaded.image->name);
            check(*loaded.image, loaded.file);
        }
    }

private:
    struct Loaded {
        const ShippedImageCase* image;
        pe::PeFile file;
    };
    std::vector<Loaded> loaded_;
};

TEST_F(ShippedImages, AreForThisArchitectureAndOfTheirKind) {
    ForEachImage([](const ShippedImageCase& image, const pe::PeFile& file) {
        EXPECT_EQ(file.Machine(), MERVAK_EXPECTED_MACHINE);
        EXPECT_EQ((file.Characteristics() & pe::kFileDll) != 0, image.isDll);
        if (image.subsystem) {
            EXPECT_EQ(file.Subsystem(), *image.subsystem);
        }
    });
}

TEST_F(ShippedImages, ImportOnlyFromTheSystemsOwnDlls) {
    ForEachImage([](const ShippedImageCase&, const pe::PeFile& file) {
        EXPECT_FALSE(file.Imports().empty());
        for (const pe::Import& import : file.Imports())
            EXPECT_TRUE(kSystemDlls.contains(Upper(import.dll))) << "imports from " << import.dll;
    });
}

TEST_F(ShippedImages, StayWithinTheirSizeLimits) {
    ForEachImage([](const ShippedImageCase& image, const pe::PeFile& file) {
        if (image.maxFileSize) {
            EXPECT_LE(file.Bytes().size(), *image.maxFileSize);
        }
    });
}

TEST_F(ShippedImages, CarryNothingThatRunsAtLoadOrOnEveryThread) {
    ForEachImage([](const ShippedImageCase&, const pe::PeFile& file) {
        EXPECT_FALSE(file.HasTlsDirectory());
        for (const pe::Section& section : file.Sections()) {
            EXPECT_NE(section.name, ".tls");
            EXPECT_NE(section.name, ".CRT");
        }
        // The entry point is our own (the symbols test matches its name);
        // here: it is code.
        const pe::Section* entry = SectionAt(file, file.EntryPointRva());
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->characteristics & pe::kSectionExecute);
    });
}

TEST_F(ShippedImages, HaveAslrWithHighEntropyAndDepAndNoWritableCode) {
    ForEachImage([](const ShippedImageCase&, const pe::PeFile& file) {
        const std::uint16_t flags = file.DllCharacteristics();
        EXPECT_TRUE(flags & kDynamicBase);
        EXPECT_TRUE(flags & kHighEntropyVa);
        EXPECT_TRUE(flags & kNxCompat);
        EXPECT_TRUE(flags & kGuardCf);
        EXPECT_FALSE(file.Relocations().empty()) << "ASLR needs base relocations";
        for (const pe::Section& section : file.Sections()) {
            EXPECT_FALSE((section.characteristics & pe::kSectionWrite) &&
                         (section.characteristics & pe::kSectionExecute))
                << section.name << " is writable and executable";
            EXPECT_FALSE(section.name.starts_with(".debug")) << "not stripped: " << section.name;
        }
    });
}

TEST_F(ShippedImages, HaveTheGuardsLoadConfiguration) {
    ForEachImage([](const ShippedImageCase&, const pe::PeFile& file) {
        const std::optional<pe::LoadConfig>& config = file.LoadConfiguration();
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(config->size, kLoadConfigSize);
        EXPECT_EQ(file.Directory(pe::kLoadConfigDirectory).size, kLoadConfigSize);
        EXPECT_EQ(config->guardFlags,
                  kGuardCfInstrumented | kGuardCfFunctionTablePresent | kGuardCfLongJumpTablePresent)
            << pe::Hex(config->guardFlags);
        EXPECT_NE(config->guardCheckFunctionPointerRva, 0u);
        EXPECT_NE(config->guardDispatchFunctionPointerRva, 0u);
    });
}

// The guard's bitmap has one entry per 16 bytes: a target that is not
// 16-byte aligned makes every address of its 16 bytes a valid target, the
// end of the function before it too.
TEST_F(ShippedImages, TheirFunctionTableEntriesAreAligned16Bytes) {
    ForEachImage([](const ShippedImageCase&, const pe::PeFile& file) {
        ASSERT_FALSE(GuardFunctions(file).empty());
        for (const std::uint32_t rva : GuardFunctions(file)) {
            EXPECT_EQ(rva % 16, 0u) << pe::Hex(rva) << " is not 16-byte aligned";
            const pe::Section* section = SectionAt(file, rva);
            ASSERT_NE(section, nullptr) << pe::Hex(rva);
            EXPECT_TRUE(section->characteristics & pe::kSectionExecute)
                << pe::Hex(rva) << " in " << section->name;
        }
    });
}

// A valid target that returns at once or jumps through a register would let
// a forged indirect call go anywhere, past the guard.
TEST_F(ShippedImages, NoFunctionTableEntryBeginsWithAReturnOrAnIndirectJump) {
    ForEachImage([](const ShippedImageCase&, const pe::PeFile& file) {
        ASSERT_FALSE(GuardFunctions(file).empty());
        for (const std::uint32_t rva : GuardFunctions(file)) {
            const pe::Section* section = SectionAt(file, rva);
            ASSERT_NE(section, nullptr) << pe::Hex(rva);
            // The last function may end closer to its section's end.
            const std::uint32_t left = section->virtualAddress + section->virtualSize - rva;
            const auto code = file.BytesAtRva(rva, std::min(kLongestFirstInstruction, left));
            ASSERT_TRUE(code.has_value()) << pe::Hex(rva);
            const std::string_view found = ReturnOrIndirectJumpAtStart(file.Machine(), *code);
            EXPECT_TRUE(found.empty()) << pe::Hex(rva) << " begins with " << found << ": " << HexBytes(*code);
        }
    });
}

TEST_F(ShippedImages, OnX64AreMarkedCompatibleWithShadowStacks) {
    if (MERVAK_EXPECTED_MACHINE != kMachineAmd64)
        GTEST_SKIP() << "shadow stacks are x64's; ARM64 has no such mark";
    ForEachImage([](const ShippedImageCase&, const pe::PeFile& file) {
        ASSERT_TRUE(file.ExtendedDllCharacteristics().has_value());
        EXPECT_TRUE(*file.ExtendedDllCharacteristics() & kExCetCompat);
    });
}

// Windows 8 is 6.2: the first with EventSetInformation, which the DLL
// calls, and the oldest system the viewer runs on.
TEST_F(ShippedImages, NameWindows8AsTheirMinimumSystem) {
    ForEachImage([](const ShippedImageCase&, const pe::PeFile& file) {
        EXPECT_EQ(file.OperatingSystemVersion(), (pe::Version{6, 2}));
        EXPECT_EQ(file.SubsystemVersion(), (pe::Version{6, 2}));
    });
}

TEST_F(ShippedImages, TheirChecksumsFollowFromTheirBytes) {
    ForEachImage([](const ShippedImageCase&, const pe::PeFile& file) {
        EXPECT_NE(file.CheckSum(), 0u);
        EXPECT_EQ(file.CheckSum(), file.ComputeCheckSum());
    });
}

TEST_F(ShippedImages, NameTheirSymbolsByFileNameOnly) {
    ForEachImage([](const ShippedImageCase& image, const pe::PeFile& file) {
        const std::optional<pe::CodeViewRecord>& codeView = file.CodeView();
        ASSERT_TRUE(codeView.has_value());
        EXPECT_EQ(codeView->pdbPath, image.pdbName);
        EXPECT_GE(codeView->age, 1u);
    });
}

TEST_F(ShippedImages, VersionRecordsNameTheImageAndItsVersion) {
    ForEachImage([](const ShippedImageCase& image, const pe::PeFile& file) {
        constexpr std::uint16_t kVersionInfoId = 1;
        const auto resource = file.Resource(pe::kResourceTypeVersion, kVersionInfoId);
        ASSERT_TRUE(resource.has_value());
        std::string error;
        const std::optional<pe::VersionInfo> info = pe::ParseVersionInfo(*resource, &error);
        ASSERT_TRUE(info.has_value()) << error;

        EXPECT_EQ(info->fixed.fileVersionMS, kVersionMS);
        EXPECT_EQ(info->fixed.fileVersionLS, kVersionLS);
        EXPECT_EQ(info->fixed.productVersionMS, kVersionMS);
        EXPECT_EQ(info->fixed.productVersionLS, kVersionLS);
        EXPECT_EQ(info->fixed.fileType, image.fileType);

        // U.S. English, Unicode: the one string table, named by the translation.
        EXPECT_EQ(info->translations, (std::vector<pe::Translation>{{0x0409, 1200}}));
        ASSERT_EQ(info->stringTables.size(), 1u);
        EXPECT_EQ(Upper(info->stringTables[0].key), "040904B0");
        for (const auto& [name, value] : image.versionStrings) {
            const std::string* found = info->stringTables[0].Find(name);
            ASSERT_NE(found, nullptr) << name;
            EXPECT_EQ(*found, value) << name;
        }
    });
}

// What only the DLL has: its exports, its exact imports and guard set, no
// address in writable memory, and the events' metadata.
class ShippedDll : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        file_ = pe::PeFile::Read(DllPath(), &error);
        ASSERT_TRUE(file_.has_value()) << "MERVAK_DLL='" << DllPath() << "': " << error;
    }
    const pe::PeFile& File() const { return *file_; }

    // Each function the platform or the DLL itself calls indirectly, by
    // name: those the file names, and those the DLL hands the platform on
    // its first call, which registers.
    std::map<std::string, std::uint32_t> IndirectCallTargets() const {
        std::map<std::string, std::uint32_t> targets = {{"DllMain", File().EntryPointRva()}};
        for (const pe::Export& entry : File().Exports().entries) targets[entry.name] = entry.rva;
        std::string error;
        const auto image = pe::LoadedImage::Load(File(), StandinImports(), &error);
        EXPECT_NE(image, nullptr) << error;
        if (image == nullptr) return targets;
        image->ExportAs<pe::TraceLoggerWriteAFn>("TraceLoggerWriteA")("registers", 0);
        const auto rvaOf = [&](const void* address) {
            return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(address) - image->Base());
        };
        const ImageRegistration registered = NewestImageRegistration();
        const ImageOnceRun once = NewestImageOnceRun();
        EXPECT_NE(registered.callback, nullptr);
        EXPECT_NE(registered.context, nullptr);
        EXPECT_NE(once.function, nullptr);
        if (registered.callback == nullptr || registered.context == nullptr || once.function == nullptr)
            return targets;
        targets["the enable callback"] = rvaOf(pe::AddressOf(registered.callback));
        targets["the enable callback's target"] =
            rvaOf(static_cast<const ImageEnableTarget*>(registered.context)->callback);
        targets["the one-time function"] = rvaOf(pe::AddressOf(once.function));
        targets["the routine it runs"] = rvaOf(once.parameter);
        return targets;
    }

private:
    std::optional<pe::PeFile> file_;
};

TEST_F(ShippedDll, ExportsExactlyTheTwoFunctionsByNameAndOrdinal) {
    const pe::ExportTable& exports = File().Exports();
    EXPECT_EQ(exports.dllName, "MervakLogLib.dll");
    // Ordinals from 1 and no empty slot: tools and hosts that read the table
    // themselves see two functions, not a phantom ordinal 0.
    EXPECT_EQ(exports.ordinalBase, 1u);
    EXPECT_EQ(exports.addressTableSize, 2u);
    std::map<std::uint16_t, std::string> byOrdinal;
    for (const pe::Export& entry : exports.entries) {
        EXPECT_NE(entry.rva, 0u) << "an empty slot at ordinal " << entry.ordinal;
        byOrdinal[entry.ordinal] = entry.name;
        EXPECT_TRUE(entry.forwarder.empty()) << entry.name;
        const pe::Section* section = SectionAt(File(), entry.rva);
        ASSERT_NE(section, nullptr) << entry.name;
        EXPECT_TRUE(section->characteristics & pe::kSectionExecute) << entry.name << " is not code";
    }
    EXPECT_EQ(byOrdinal,
              (std::map<std::uint16_t, std::string>{{1, "TraceLoggerWriteA"}, {2, "TraceLoggerWriteW"}}));
}

TEST_F(ShippedDll, ImportsOnlyTheEtwFunctionsAndOneTimeInitialisation) {
    std::map<std::string, std::set<std::string>> imported;
    for (const pe::Import& import : File().Imports())
        for (const pe::ImportedFunction& function : import.functions)
            imported[Upper(import.dll)].insert(function.name);
    const std::map<std::string, std::set<std::string>> expected = {
        {"ADVAPI32.DLL", {"EventRegister", "EventSetInformation", "EventUnregister", "EventWriteTransfer"}},
        {"KERNEL32.DLL", {"InitOnceExecuteOnce"}},
    };
    EXPECT_EQ(imported, expected);
}

// Every address the DLL stores is relocated in place: none may lie in
// writable memory, where a stray write could redirect a call or a constant.
// Writable data starts as zeros: it holds only what changes at run time.
TEST_F(ShippedDll, KeepsNoPointerAndNoConstantInWritableMemory) {
    for (const pe::BaseRelocation& relocation : File().Relocations()) {
        if (relocation.type == pe::kRelocAbsolute) continue;  // padding
        const pe::Section* section = SectionAt(File(), relocation.rva);
        ASSERT_NE(section, nullptr) << pe::Hex(relocation.rva);
        EXPECT_FALSE(section->characteristics & pe::kSectionWrite)
            << "an address stored at " << pe::Hex(relocation.rva) << " in " << section->name;
    }
    for (const pe::Section& section : File().Sections()) {
        if (!(section.characteristics & pe::kSectionWrite) || section.rawSize == 0) continue;
        const auto bytes =
            File().BytesAtRva(section.virtualAddress, std::min(section.virtualSize, section.rawSize));
        ASSERT_TRUE(bytes.has_value()) << section.name;
        EXPECT_TRUE(std::all_of(bytes->begin(), bytes->end(), [](std::uint8_t byte) { return byte == 0; }))
            << section.name << " holds initialised data";
    }
}

// Every indirect call is checked against the function table: it must hold
// every function that anything calls indirectly, and nothing else, since
// each entry is a place an attacker's indirect call may land. Those are the
// exports (through GetProcAddress), DllMain, the enable callback handed to
// EventRegister and the target it forwards to, and the function handed to
// InitOnceExecuteOnce and the routine it runs. The guard's own default
// targets are not among them: nothing calls them once the platform has
// replaced the pointers.
TEST_F(ShippedDll, ItsFunctionTableIsExactlyTheFunctionsCalledIndirectly) {
    std::map<std::uint32_t, std::string> expected;
    for (const auto& [name, rva] : IndirectCallTargets()) {
        EXPECT_TRUE(expected.emplace(rva, name).second)
            << name << " shares " << pe::Hex(rva) << " with " << expected[rva];
    }
    std::map<std::uint32_t, std::string> table;
    for (const std::uint32_t rva : GuardFunctions(File())) {
        EXPECT_TRUE(table.emplace(rva, "").second) << pe::Hex(rva) << " is listed twice";
    }
    for (const auto& [rva, name] : expected) {
        EXPECT_TRUE(table.contains(rva)) << name << " at " << pe::Hex(rva) << " is not in the function table";
    }
    for (const auto& [rva, unused] : table) {
        EXPECT_TRUE(expected.contains(rva))
            << pe::Hex(rva) << " is in the function table, but nothing calls it "
            << "indirectly";
    }
}

TEST_F(ShippedDll, HoldsTheMetadataRegionIntactInReadOnlyData) {
    int found = 0;
    for (const pe::Section& section : File().Sections()) {
        if (section.rawSize == 0) continue;  // zero-initialised only: no bytes in the file
        const auto bytes =
            File().BytesAtRva(section.virtualAddress, std::min(section.virtualSize, section.rawSize));
        ASSERT_TRUE(bytes.has_value()) << section.name;
        for (const auto region : MetadataRegionsIn(*bytes)) {
            ++found;
            EXPECT_EQ(Bytes(region.begin(), region.end()), kExpectedRegion) << section.name;
            EXPECT_FALSE(section.characteristics & pe::kSectionWrite) << section.name;
            EXPECT_FALSE(section.characteristics & pe::kSectionExecute) << section.name;
        }
    }
    EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace mervak::test
