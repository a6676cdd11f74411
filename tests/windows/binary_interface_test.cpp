// The shipped DLL's binary interface as the system's loader sees it: exports
// resolved by GetProcAddress, the version record through the version API,
// the metadata region's pages in the mapped image. What the file itself
// holds is checked on every architecture by shipped_image_test.cpp.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <span>
#include <string>

#include "support/capture.h"
#include "support/shipped_image.h"
#include "windows/pe_image.h"

namespace mervak::test {
namespace {

HMODULE Dll() {
    return GetModuleHandleW(L"MervakLogLib.dll");
}

TEST(BinaryInterface, TheLoaderResolvesTheTwoExportsByNameAndOrdinal) {
    struct Export {
        const char* name;
        WORD ordinal;
    };
    for (const Export& expected : {Export{"TraceLoggerWriteA", 1}, Export{"TraceLoggerWriteW", 2}}) {
        SCOPED_TRACE(expected.name);
        const FARPROC byName = GetProcAddress(Dll(), expected.name);
        const FARPROC byOrdinal = GetProcAddress(Dll(), MAKEINTRESOURCEA(expected.ordinal));
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(byName, byOrdinal);
    }
    // The statically linked program resolves the same functions.
    auto address = [](auto function) {
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
    };
    EXPECT_EQ(address(&TraceLoggerWriteA), GetProcAddress(Dll(), "TraceLoggerWriteA"));
    EXPECT_EQ(address(&TraceLoggerWriteW), GetProcAddress(Dll(), "TraceLoggerWriteW"));
}

TEST(BinaryInterface, TheMappedMetadataRegionIsIntactOnReadOnlyPages) {
    const PeImage image(Dll());
    int found = 0;
    for (const IMAGE_SECTION_HEADER& section : image.Sections()) {
        const std::span<const std::uint8_t> mapped(image.At<const std::uint8_t>(section.VirtualAddress),
                                                   section.Misc.VirtualSize);
        for (const auto region : MetadataRegionsIn(mapped)) {
            ++found;
            EXPECT_EQ(Bytes(region.begin(), region.end()), kExpectedRegion);
            EXPECT_FALSE(section.Characteristics & IMAGE_SCN_MEM_WRITE);
            EXPECT_FALSE(section.Characteristics & IMAGE_SCN_MEM_EXECUTE);
            MEMORY_BASIC_INFORMATION page{};
            ASSERT_NE(VirtualQuery(region.data(), &page, sizeof page), 0u);
            EXPECT_EQ(page.Protect, static_cast<DWORD>(PAGE_READONLY));
        }
    }
    EXPECT_EQ(found, 1);
}

std::wstring QueryString(const std::vector<BYTE>& info, const std::wstring& path) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return L"<missing>";
    return static_cast<const wchar_t*>(value);
}

TEST(BinaryInterface, VersionRecordReadsBackThroughTheVersionApi) {
    wchar_t path[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(Dll(), path, MAX_PATH), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_NE(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, kVersionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, kVersionLS);
    EXPECT_EQ(fixed->dwProductVersionMS, kVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, kVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_GE(length, sizeof(Translation));
    wchar_t block[64];
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->codePage);

    // The strings are ASCII: widened unit for unit.
    auto wide = [](const char* text) { return std::wstring(text, text + std::strlen(text)); };
    for (const auto& [name, expected] : kVersionStrings)
        EXPECT_EQ(QueryString(info, std::wstring(block) + wide(name)), wide(expected)) << name;
}

}  // namespace
}  // namespace mervak::test
