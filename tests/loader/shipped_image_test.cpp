// The shipped DLL's binary interface, read from the file itself (MERVAK_DLL):
// machine, exports and ordinals, the exact imports, flags and sections, the
// entry point, the checksum, the debug record, the metadata region and the
// version record. The same checks for both architectures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "loader/standin_imports.h"
#include "pe_loader/pe_file.h"
#include "pe_loader/version_resource.h"
#include "support/format_bytes.h"
#include "support/shipped_image.h"

namespace mervak::test {
namespace {

constexpr std::uint16_t kDynamicBase = 0x0040;
constexpr std::uint16_t kHighEntropyVa = 0x0020;
constexpr std::uint16_t kNxCompat = 0x0100;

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
