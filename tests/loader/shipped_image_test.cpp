// The shipped DLL's binary interface, read from the file itself (MERVAK_DLL):
// machine, exports and ordinals, the exact imports, flags and sections, the
// entry point, the checksum, the debug record, the metadata region and the
// version record. The same checks for both architectures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>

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
constexpr std::uint32_t kExCetCompat = 0x0001;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
// The 64-bit load configuration up to the long-jump table's count, the last
// field that the guard's linker checks.
constexpr std::uint32_t kLoadConfigSize = 192;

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

// Every indirect call is checked against the function table, so it must
// hold every function that anything calls indirectly: the exports (through
// GetProcAddress), DllMain, the enable callback handed to EventRegister and
// the target that callback forwards to.
TEST_F(ShippedImage, HasTheGuardsLoadConfigurationAndAFunctionTableOfEveryCallTarget) {
    const std::optional<pe::LoadConfig>& config = File().LoadConfiguration();
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->size, kLoadConfigSize);
    EXPECT_EQ(File().Directory(pe::kLoadConfigDirectory).size, kLoadConfigSize);
    EXPECT_EQ(config->guardFlags & kGuardCfInstrumented, kGuardCfInstrumented);
    EXPECT_EQ(config->guardFlags & kGuardCfFunctionTablePresent, kGuardCfFunctionTablePresent);
    EXPECT_NE(config->guardCheckFunctionPointerRva, 0u);
    EXPECT_NE(config->guardDispatchFunctionPointerRva, 0u);

    const std::set<std::uint32_t> table(config->guardFunctions.begin(), config->guardFunctions.end());
    EXPECT_EQ(table.size(), config->guardFunctions.size()) << "an entry listed twice";
    for (const std::uint32_t rva : table) {
        const pe::Section* section = SectionAt(rva);
        ASSERT_NE(section, nullptr) << pe::Hex(rva);
        EXPECT_TRUE(section->characteristics & pe::kSectionExecute)
            << pe::Hex(rva) << " in " << section->name;
    }

    std::map<std::string, std::uint32_t> targets = {{"DllMain", File().EntryPointRva()}};
    for (const pe::Export& entry : File().Exports().entries) targets[entry.name] = entry.rva;
    // The callback as the DLL registers it on its first call.
    std::string error;
    const auto image = pe::LoadedImage::Load(File(), StandinImports(), &error);
    ASSERT_NE(image, nullptr) << error;
    image->ExportAs<pe::TraceLoggerWriteAFn>("TraceLoggerWriteA")("registers", 0);
    const ImageRegistration registered = NewestImageRegistration();
    ASSERT_NE(registered.callback, nullptr);
    const auto rvaOf = [&](const void* address) {
        return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(address) - image->Base());
    };
    targets["the enable callback"] = rvaOf(pe::AddressOf(registered.callback));
    targets["the enable callback's target"] =
        rvaOf(static_cast<const ImageEnableTarget*>(registered.context)->callback);
    for (const auto& [name, rva] : targets) {
        EXPECT_TRUE(table.contains(rva)) << name << " at " << pe::Hex(rva) << " is not in the function table";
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
