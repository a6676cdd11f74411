// The shipped DLL's binary interface, read from the file itself (MERVAK_DLL):
// machine, exports and ordinals, the exact imports, flags and sections, the
// entry point, the checksum, the debug record, the metadata region and the
// version record. The same checks for both architectures.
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

class ShippedImage : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        file_ = pe::PeFile::Read(DllPath(), &error);
        ASSERT_TRUE(file_.has_value()) << "MERVAK_DLL='" << DllPath() << "': " << error;
    }
    const pe::PeFile& File() const { return *file_; }

    const pe::Section* SectionAt(std::uint32_t rva) const {
        for (const pe::Section& section : File().Sections())
            if (rva >= section.virtualAddress && rva - section.virtualAddress < section.virtualSize)
                return &section;
        return nullptr;
    }

    const std::vector<std::uint32_t>& GuardFunctions() const {
        static const std::vector<std::uint32_t> none;
        return File().LoadConfiguration() ? File().LoadConfiguration()->guardFunctions : none;
    }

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

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

TEST_F(ShippedImage, IsADllForThisArchitecture) {
    EXPECT_EQ(File().Machine(), MERVAK_EXPECTED_MACHINE);
    EXPECT_TRUE(File().Characteristics() & pe::kFileDll);
}

TEST_F(ShippedImage, ExportsExactlyTheTwoFunctionsByNameAndOrdinal) {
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
        const pe::Section* section = SectionAt(entry.rva);
        ASSERT_NE(section, nullptr) << entry.name;
        EXPECT_TRUE(section->characteristics & pe::kSectionExecute) << entry.name << " is not code";
    }
    EXPECT_EQ(byOrdinal,
              (std::map<std::uint16_t, std::string>{{1, "TraceLoggerWriteA"}, {2, "TraceLoggerWriteW"}}));
}

TEST_F(ShippedImage, ImportsOnlyTheEtwFunctionsAndOneTimeInitialisation) {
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

TEST_F(ShippedImage, CarriesNothingThatRunsAtLoadOrOnEveryThread) {
    EXPECT_FALSE(File().HasTlsDirectory());
    for (const pe::Section& section : File().Sections()) {
        EXPECT_NE(section.name, ".tls");
        EXPECT_NE(section.name, ".CRT");
    }
    // The entry point is our DllMain (the symbols test matches its name);
    // here: it is code.
    const pe::Section* entry = SectionAt(File().EntryPointRva());
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->characteristics & pe::kSectionExecute);
}

TEST_F(ShippedImage, HasAslrWithHighEntropyAndDepAndNoWritableCode) {
    const std::uint16_t flags = File().DllCharacteristics();
    EXPECT_TRUE(flags & kDynamicBase);
    EXPECT_TRUE(flags & kHighEntropyVa);
    EXPECT_TRUE(flags & kNxCompat);
    EXPECT_TRUE(flags & kGuardCf);
    EXPECT_FALSE(File().Relocations().empty()) << "ASLR needs base relocations";
    for (const pe::Section& section : File().Sections()) {
        EXPECT_FALSE((section.characteristics & pe::kSectionWrite) &&
                     (section.characteristics & pe::kSectionExecute))
            << section.name << " is writable and executable";
        EXPECT_FALSE(section.name.starts_with(".debug")) << "not stripped: " << section.name;
    }
}

// Every address the image stores is relocated in place: none may lie in
// writable memory, where a stray write could redirect a call or a constant.
// Writable data starts as zeros: it holds only what changes at run time.
TEST_F(ShippedImage, KeepsNoPointerAndNoConstantInWritableMemory) {
    for (const pe::BaseRelocation& relocation : File().Relocations()) {
        if (relocation.type == pe::kRelocAbsolute) continue;  // padding
        const pe::Section* section = SectionAt(relocation.rva);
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

TEST_F(ShippedImage, HasTheGuardsLoadConfiguration) {
    const std::optional<pe::LoadConfig>& config = File().LoadConfiguration();
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->size, kLoadConfigSize);
    EXPECT_EQ(File().Directory(pe::kLoadConfigDirectory).size, kLoadConfigSize);
    EXPECT_EQ(config->guardFlags,
              kGuardCfInstrumented | kGuardCfFunctionTablePresent | kGuardCfLongJumpTablePresent)
        << pe::Hex(config->guardFlags);
    EXPECT_NE(config->guardCheckFunctionPointerRva, 0u);
    EXPECT_NE(config->guardDispatchFunctionPointerRva, 0u);
}

// Every indirect call is checked against the function table: it must hold
// every function that anything calls indirectly, and nothing else, since
// each entry is a place an attacker's indirect call may land. Those are the
// exports (through GetProcAddress), DllMain, the enable callback handed to
// EventRegister and the target it forwards to, and the function handed to
// InitOnceExecuteOnce and the routine it runs. The guard's own default
// targets are not among them: nothing calls them once the platform has
// replaced the pointers.
TEST_F(ShippedImage, ItsFunctionTableIsExactlyTheFunctionsCalledIndirectly) {
    std::map<std::uint32_t, std::string> expected;
    for (const auto& [name, rva] : IndirectCallTargets()) {
        EXPECT_TRUE(expected.emplace(rva, name).second)
            << name << " shares " << pe::Hex(rva) << " with " << expected[rva];
    }
    std::map<std::uint32_t, std::string> table;
    for (const std::uint32_t rva : GuardFunctions()) {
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

// The guard's bitmap has one entry per 16 bytes: a target that is not
// 16-byte aligned makes every address of its 16 bytes a valid target, the
// end of the function before it too.
TEST_F(ShippedImage, ItsFunctionTableEntriesAreAligned16Bytes) {
    ASSERT_FALSE(GuardFunctions().empty());
    for (const std::uint32_t rva : GuardFunctions()) {
        EXPECT_EQ(rva % 16, 0u) << pe::Hex(rva) << " is not 16-byte aligned";
        const pe::Section* section = SectionAt(rva);
        ASSERT_NE(section, nullptr) << pe::Hex(rva);
        EXPECT_TRUE(section->characteristics & pe::kSectionExecute)
            << pe::Hex(rva) << " in " << section->name;
    }
}

// A valid target that returns at once or jumps through a register would let
// a forged indirect call go anywhere, past the guard.
TEST_F(ShippedImage, NoFunctionTableEntryBeginsWithAReturnOrAnIndirectJump) {
    ASSERT_FALSE(GuardFunctions().empty());
    for (const std::uint32_t rva : GuardFunctions()) {
        const pe::Section* section = SectionAt(rva);
        ASSERT_NE(section, nullptr) << pe::Hex(rva);
        // The last function may end closer to its section's end.
        const std::uint32_t left = section->virtualAddress + section->virtualSize - rva;
        const auto code = File().BytesAtRva(rva, std::min(kLongestFirstInstruction, left));
        ASSERT_TRUE(code.has_value()) << pe::Hex(rva);
        const std::string_view found = ReturnOrIndirectJumpAtStart(File().Machine(), *code);
        EXPECT_TRUE(found.empty()) << pe::Hex(rva) << " begins with " << found << ": " << HexBytes(*code);
    }
}

TEST_F(ShippedImage, OnX64IsMarkedCompatibleWithShadowStacks) {
    if (File().Machine() != kMachineAmd64) GTEST_SKIP() << "shadow stacks are x64's; ARM64 has no such mark";
    ASSERT_TRUE(File().ExtendedDllCharacteristics().has_value());
    EXPECT_TRUE(*File().ExtendedDllCharacteristics() & kExCetCompat);
}

// Windows 8 is 6.2: the first with EventSetInformation.
TEST_F(ShippedImage, NamesWindows8AsItsMinimumSystem) {
    EXPECT_EQ(File().OperatingSystemVersion(), (pe::Version{6, 2}));
    EXPECT_EQ(File().SubsystemVersion(), (pe::Version{6, 2}));
}

TEST_F(ShippedImage, ItsChecksumFollowsFromItsBytes) {
    EXPECT_NE(File().CheckSum(), 0u);
    EXPECT_EQ(File().CheckSum(), File().ComputeCheckSum());
}

TEST_F(ShippedImage, NamesItsSymbolsByFileNameOnly) {
    const std::optional<pe::CodeViewRecord>& codeView = File().CodeView();
    ASSERT_TRUE(codeView.has_value());
    EXPECT_EQ(codeView->pdbPath, "MervakLogLib.pdb");
    EXPECT_GE(codeView->age, 1u);
}

TEST_F(ShippedImage, HoldsTheMetadataRegionIntactInReadOnlyData) {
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

TEST_F(ShippedImage, VersionRecordNamesTheLibraryAndItsVersion) {
    constexpr std::uint16_t kVersionInfoId = 1;
    const auto resource = File().Resource(pe::kResourceTypeVersion, kVersionInfoId);
    ASSERT_TRUE(resource.has_value());
    std::string error;
    const std::optional<pe::VersionInfo> info = pe::ParseVersionInfo(*resource, &error);
    ASSERT_TRUE(info.has_value()) << error;

    constexpr std::uint32_t kFileTypeDll = 2;
    EXPECT_EQ(info->fixed.fileVersionMS, kVersionMS);
    EXPECT_EQ(info->fixed.fileVersionLS, kVersionLS);
    EXPECT_EQ(info->fixed.productVersionMS, kVersionMS);
    EXPECT_EQ(info->fixed.productVersionLS, kVersionLS);
    EXPECT_EQ(info->fixed.fileType, kFileTypeDll);

    // U.S. English, Unicode: the one string table, named by the translation.
    EXPECT_EQ(info->translations, (std::vector<pe::Translation>{{0x0409, 1200}}));
    ASSERT_EQ(info->stringTables.size(), 1u);
    EXPECT_EQ(Upper(info->stringTables[0].key), "040904B0");
    for (const auto& [name, value] : kVersionStrings) {
        const std::string* found = info->stringTables[0].Find(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(*found, value) << name;
    }
}

}  // namespace
}  // namespace mervak::test
