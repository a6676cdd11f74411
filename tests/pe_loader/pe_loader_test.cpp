// The PE test loader and its parsers, on the DLL that MERVAK_DLL names: what
// they read agrees with the file and with the mapping, the loader calls and is
// called with the Windows conventions, and every kind of damage they guard
// against is refused with a message that says what is wrong, never a crash.
// Damaged and extended images are copies of the DLL's bytes, edited at offsets
// computed from its headers, held in exact-size buffers so that a sanitizer
// sees any read past their end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pe_file.h"
#include "pe_loader.h"
#include "version_resource.h"
#include "win_abi.h"

namespace mervak::pe {
namespace {

// An AMD64 host gets the ARM64 value and an ARM64 host the AMD64 one, so an image stamped with it
// differs from the host on either build.
constexpr std::uint16_t kOtherMachine = kHostMachine == kMachineAmd64 ? kMachineArm64 : kMachineAmd64;

// These describe what a section holds and grant no access by themselves. AppendSection's callers
// combine them with the read, write and execute bits, which are what
// MapsEachSectionAsTheFileDescribesItAndProtectsIt compares with the page rights.
constexpr std::uint32_t kSectionCode = 0x00000020;
constexpr std::uint32_t kSectionData = 0x00000040;

using Binding = LoadedImage::ImportBinding;
using Bytes = std::vector<std::uint8_t>;

// Copies the value out with memcpy, as header fields and machine words may sit at offsets that are
// not aligned for T. The caller has to name T, since nothing in the arguments tells the width.
template <typename T>
T Get(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The offset is compared first so that the subtraction cannot wrap. With 10 bytes, a 4-byte
    // read at 8 fails because 4 > 2, while offset 12 would make 10 - 12 a huge unsigned number and
    // pass the second test on its own.
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset)
        throw std::out_of_range("read past the bytes");
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Overwrites bytes in place and does not grow the buffer. The width written is that of the
// argument's type, which is why callers spell out std::uint16_t{...} or a cast: a plain int
// literal would write four bytes over a two-byte field and its neighbour.
template <typename T>
void Put(Bytes& bytes, std::size_t offset, T value) {
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset)
        throw std::out_of_range("write past the bytes");
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Grows the buffer by the value's size and lets Put fill the new tail. Bytes go out in host order,
// which is the little-endian order of PE files on the machines used here.
template <typename T>
void Append(Bytes& bytes, T value) {
    bytes.resize(bytes.size() + sizeof value);
    Put(bytes, bytes.size() - sizeof value, value);
}

// Rounds up by integer division: 0x1234 to 0x1000 is 0x2233 / 0x1000 = 2, hence 0x2000, while
// 0x1000 stays 0x1000 and 0 stays 0. The alignment must not be zero, and it need not be a power of
// two.
constexpr std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Stubs for the DLL's imports, each with a body and so an address of its own.
constexpr std::size_t kStubCount = 16;
template <std::size_t N>
std::uint64_t MERVAK_WINAPI Stub() {
    // A different result in each instantiation keeps a linker that folds identical functions from
    // merging the stubs into one address, which would hide a mix-up between import slots.
    return N;
}
// The index sequence only carries the numbers 0 to 15 into the parameter pack, which expands to
// one stub address per element.
template <std::size_t... N>
std::array<void*, kStubCount> StubTable(std::index_sequence<N...>) {
    return {AddressOf(&Stub<N>)...};
}
// The index wraps at kStubCount, so imports 0 and 16 share a stub. Imports closer together than
// that have distinct addresses, and a swap among them shows.
void* StubFor(std::size_t i) {
    static const std::array<void*, kStubCount> stubs = StubTable(std::make_index_sequence<kStubCount>());
    return stubs[i % kStubCount];
}

// Every import bound to a stub, with DLL names in varied case since they
// match without it; and where each address must land.
struct Bound {
    // The bindings hold string views into these strings, so the two must live together. Moving a
    // Bound keeps the vector's buffer and with it the views; a copy's bindings would still point
    // at the strings of the Bound it was copied from.
    std::vector<std::string> dlls;  // behind the bindings' names
    std::vector<Binding> bindings;
    // Pairs the RVA of each import's slot with the stub address that the loader is expected to
    // write there.
    std::vector<std::pair<std::uint32_t, void*>> slots;
};

// Walks the imports in file order and emits one binding per function, so index i means the same
// function in dlls, bindings and slots. Tests rely on that order to pick out a single binding.
// Function names are views of the names held by the file, which therefore has to outlive the
// result.
Bound BindAll(const PeFile& file) {
    Bound bound;
    std::size_t count = 0;
    for (const Import& import : file.Imports()) count += import.functions.size();
    // Reserving the full count is needed for correctness, not speed. A reallocation would move the
    // strings, and short ones keep their characters inside the string object, so views already
    // stored in the bindings would dangle.
    bound.dlls.reserve(count);
    for (const Import& import : file.Imports()) {
        for (const ImportedFunction& function : import.functions) {
            // The index runs on across DLLs instead of restarting for each one, which matches the
            // running index used in RefusesAnImportWithoutABindingAndNamesIt.
            const std::size_t i = bound.dlls.size();
            std::string dll = import.dll;
            // Even indices get lower case and odd ones upper case, so a DLL with two or more
            // imported functions is bound under both spellings and an exact comparison of names
            // would leave some of them unbound.
            for (char& c : dll) c = static_cast<char>(i % 2 ? std::toupper(c) : std::tolower(c));
            bound.dlls.push_back(std::move(dll));
            bound.bindings.push_back({bound.dlls.back(), function.name, StubFor(i)});
            bound.slots.emplace_back(function.slotRva, StubFor(i));
        }
    }
    return bound;
}

// What DllMain received, through an entry point that jumps on to RecordEntry.
struct EntryCall {
    void* module;
    std::uint32_t reason;
    void* reserved;
    // Memberwise equality lets a test compare the whole log with an expected list, which checks
    // the arguments, the order and the number of calls at once.
    bool operator==(const EntryCall&) const = default;
};
// A global, as DllMain's signature has no room for a pointer to the test's own state. SetUp
// empties it, and a test that loads several images clears it between them.
std::vector<EntryCall> entryCalls;
// What RecordEntry answers to the attach call; zero makes the entry point refuse, so that the load
// has to fail.
std::int32_t attachResult = 1;

std::int32_t MERVAK_WINAPI RecordEntry(void* module, std::uint32_t reason, void* reserved) {
    entryCalls.push_back({module, reason, reserved});
    // Other reasons give a value that could hardly come from elsewhere: DLL_THREAD_ATTACH, which
    // is 2, returns 0x102. CallEntryPoint is thereby shown to pass the result through instead of
    // reducing it to TRUE.
    return reason == kDllProcessAttach ? attachResult : static_cast<std::int32_t>(0x100 + reason);
}

// Machine code for an entry point that jumps to whatever the import slot
// holds, leaving DllMain's arguments untouched.
Bytes JumpThroughSlot(std::uint32_t codeRva, std::uint32_t slotRva) {
    Bytes code;
#if defined(__x86_64__)
    // The processor counts the displacement from the next instruction, 6 bytes on: two of opcode
    // and four of displacement. Code at 0x9000 and a slot at 0x3010 give 0x3010 - 0x9006 =
    // -0x5FF6. The 64-bit signed operands keep a slot below the code from wrapping.
    const auto displacement = static_cast<std::int32_t>(std::int64_t{slotRva} - (std::int64_t{codeRva} + 6));
    code = {0xFF, 0x25};  // jmp qword ptr [rip + displacement]
    Append(code, displacement);
#else
    // AArch64 counts from the load instruction itself, so nothing is added for its length: code at
    // 0x9000 and a slot at 0x3010 give -0x5FF0.
    const std::int64_t displacement = std::int64_t{slotRva} - codeRva;
    // A literal load holds a signed 19-bit count of 4-byte words, hence the multiple of four and
    // the reach of 1 MiB either way. Beyond that the mask below would silently encode another
    // address.
    if (displacement % 4 != 0 || displacement < -(1 << 20) || displacement >= (1 << 20)) {
        throw std::runtime_error("the import slot is out of reach of a literal load");
    }
    // The mask keeps the low 19 bits of the two's complement count, the form the instruction
    // wants. A displacement of -0x5FF0 is -0x17FC words, which becomes 0x7E804 and is then shifted
    // to start at bit 5.
    const auto words = static_cast<std::uint32_t>(displacement / 4) & 0x7FFFF;
    // x16 is a scratch register that calls may clobber, so x0 to x2 still hold DllMain's arguments
    // at the jump. The plain branch leaves the return address in x30 alone.
    Append(code, 0x58000010u | (words << 5));  // ldr x16, slot
    Append(code, 0xD61F0200u);                 // br x16
#endif
    return code;
}

// Machine code for an entry point that returns its reason argument.
Bytes ReturnReason() {
#if defined(__x86_64__)
    // The Windows x64 convention passes the second argument in edx, the System V one in esi. A
    // call made in the host's own convention would thus return whatever edx happened to hold.
    return {0x89, 0xD0, 0xC3};  // mov eax, edx; ret
#else
    Bytes code;
    // The second integer argument travels in w1 under both the Windows and the standard AArch64
    // convention.
    Append(code, 0x2A0103E0u);  // mov w0, w1
    Append(code, 0xD65F03C0u);  // ret
    return code;
#endif
}

// A copy of the DLL's bytes with the offsets of the header fields the tests
// edit, and room to add sections after the last one.
class Editor {
public:
    // The bytes are copied but the parsed file is kept by reference, so it has to outlive the
    // editor. Edits go to the copy alone.
    explicit Editor(const PeFile& file) : file_(file), bytes_(file.Bytes().begin(), file.Bytes().end()) {
        // The header offsets follow from one another: the field at 0x3C locates the PE signature,
        // 4 bytes before the 20-byte file header, and the section table starts after the optional
        // header's declared size. With e_lfanew 0x80 and a size of 0xF0 they are 0x84, 0x98 and
        // 0x188.
        lfanew = Get<std::uint32_t>(bytes_, 0x3C);
        fileHeader = lfanew + 4;
        optional = fileHeader + 20;
        sectionTable = optional + Get<std::uint16_t>(bytes_, fileHeader + 16);
        // Tests address directory entries by index without further checks. In an image with fewer
        // entries, the higher indices would land in the section table and the edit would damage
        // something else.
        if (Get<std::uint32_t>(bytes_, optional + 108) < kMaxDirectories) {
            throw std::runtime_error("the DLL has fewer than 16 data directories");
        }
    }

    // The file as parsed before any edit. Its values do not follow Write, so cases use it for what
    // the image used to say and Read for what the bytes say now.
    const PeFile& File() const { return file_; }
    Bytes& Raw() { return bytes_; }
    Bytes Copy() const { return bytes_; }  // exactly as long as the image

    template <typename T>
    T Read(std::size_t offset) const {
        return Get<T>(bytes_, offset);
    }
    template <typename T>
    void Write(std::size_t offset, T value) {
        Put(bytes_, offset, value);
    }

    // Section headers are 40 bytes each. Index equal to the section count gives the slot just
    // after the last header, which AppendSection fills.
    std::size_t Section(std::size_t index) const { return sectionTable + 40 * index; }
    // In a PE32+ optional header the directories follow 112 bytes of fixed fields and take 8 bytes
    // each, RVA first and size second, so index 5 lies at optional + 152.
    std::size_t DirectoryEntry(int index) const {
        return optional + 112 + 8 * static_cast<std::size_t>(index);
    }
    void SetDirectory(int index, std::uint32_t rva, std::uint32_t size) {
        Write(DirectoryEntry(index), rva);
        Write(DirectoryEntry(index) + 4, size);
    }

    // The file offset behind an RVA of the unedited DLL.
    std::size_t At(std::uint32_t rva) const {
        // Looks up a single byte, so only the first byte is known to be in the file; reads and
        // writes through Get and Put still check the buffer's end. The offset holds for the edited
        // copy too, since sections are added behind the existing bytes and nothing is shifted.
        const auto bytes = file_.BytesAtRva(rva, 1);
        if (!bytes) throw std::runtime_error("RVA " + Hex(rva) + " is not in the DLL's file");
        return static_cast<std::size_t>(bytes->data() - file_.Bytes().data());
    }

    // Reads SizeOfImage from the edited bytes, so the answer moves on after each appended section.
    // Code that must know its own address asks here first and then appends, with no other append
    // in between.
    std::uint32_t NextSectionRva() const {
        return AlignUp(Read<std::uint32_t>(optional + 56), SectionAlignment());
    }

    // Adds the bytes and a header for them and returns the section's RVA. A virtualSize of zero
    // means the length of the data; a smaller or larger one builds a section with excess raw data
    // or a zero-filled tail.
    std::uint32_t AppendSection(const char* name, const Bytes& data, std::uint32_t characteristics,
                                std::uint32_t virtualSize = 0) {
        const auto count = Read<std::uint16_t>(fileHeader + 2);
        const std::size_t header = Section(count);
        // The new header has to end within SizeOfHeaders, since the bytes after that may already
        // be the first section's raw data.
        if (header + 40 > Read<std::uint32_t>(optional + 60))
            throw std::runtime_error("no room for a section header");
        const auto fileAlignment = Read<std::uint32_t>(optional + 36);
        const std::uint32_t rva = NextSectionRva();
        // The raw data starts behind everything the file holds, including data that follows the
        // last section. Both offset and size are rounded to FileAlignment: 0x12 bytes with an
        // alignment of 0x200 take 0x200 in the file while the virtual size stays 0x12.
        const auto rawOffset = AlignUp(static_cast<std::uint32_t>(bytes_.size()), fileAlignment);
        const auto rawSize = AlignUp(static_cast<std::uint32_t>(data.size()), fileAlignment);
        if (virtualSize == 0) virtualSize = static_cast<std::uint32_t>(data.size());
        // Fills the gap up to the aligned offset with zeros. The rounding goes upwards, so this
        // cannot cut bytes off.
        bytes_.resize(rawOffset);
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        bytes_.resize(rawOffset + rawSize);

        std::array<char, 8> field{};  // NUL-padded, not NUL-terminated
        // Copies at most 8 characters. A name such as .mvkcode fills the field completely and has
        // no terminator, while .mvkrel leaves one zero.
        std::memcpy(field.data(), name, std::min(field.size(), std::strlen(name)));
        std::memcpy(bytes_.data() + header, field.data(), field.size());
        Write(header + 8, virtualSize);
        Write(header + 12, rva);
        Write(header + 16, rawSize);
        Write(header + 20, rawOffset);
        Write(header + 36, characteristics);
        // The section count and SizeOfImage have to change together with the header. Without the
        // first the parser would not see the section, and without the second it would refuse it as
        // running past SizeOfImage.
        Write(fileHeader + 2, static_cast<std::uint16_t>(count + 1));
        Write(optional + 56, AlignUp(rva + virtualSize, SectionAlignment()));
        return rva;
    }

    // The DLL's own relocation blocks followed by these, in a section of their own.
    void AppendRelocations(const Bytes& blocks) {
        // The directory can name just one contiguous range, so the DLL's own blocks are copied in
        // front of the added ones. Without them the DLL's own pointers would keep the preferred
        // base when the image lands elsewhere.
        Bytes all;
        const DataDirectory own = file_.Directory(kBaseRelocationDirectory);
        if (own.rva != 0) {
            const auto bytes = file_.BytesAtRva(own.rva, own.size);
            all.assign(bytes->begin(), bytes->end());
        }
        all.insert(all.end(), blocks.begin(), blocks.end());
        const std::uint32_t rva = AppendSection(".mvkrel", all, kSectionData | kSectionRead);
        // The size covers the blocks alone and not the section's raw padding, whose zeros would
        // read as a block of size 0 and be refused.
        SetDirectory(kBaseRelocationDirectory, rva, static_cast<std::uint32_t>(all.size()));
    }

    // An entry point of the test's own, in a section of its own.
    void ReplaceEntryPoint(const std::function<Bytes(std::uint32_t codeRva)>& code) {
        // The RVA is fetched before the code is made because the code may encode its distance to
        // an import slot. AppendSection then computes the same RVA, as nothing changes SizeOfImage
        // in between.
        const std::uint32_t rva = NextSectionRva();
        AppendSection(".mvkcode", code(rva), kSectionCode | kSectionExecute | kSectionRead);
        Write(optional + 16, rva);
    }

    std::uint32_t SectionAlignment() const { return Read<std::uint32_t>(optional + 32); }

    // Offsets into the file, worked out once from the undamaged headers. They stay right after a
    // test overwrites e_lfanew or the optional header's size, so later edits still reach the true
    // fields.
    std::uint32_t lfanew, fileHeader, optional, sectionTable;

private:
    const PeFile& file_;
    Bytes bytes_;
};

// Encodes one page's block: the page RVA, the block's size and 16-bit entries. The optional size
// changes the stored number and not the bytes, which is how damaged blocks are made. Callers add a
// zero entry as filler where an even count is needed to end on four bytes.
Bytes RelocationBlock(std::uint32_t page, std::vector<std::uint16_t> entries,
                      std::optional<std::uint32_t> size = {}) {
    Bytes block;
    Append(block, page);
    // The true size counts the 8-byte header too, so two entries give 12.
    Append(block, size.value_or(static_cast<std::uint32_t>(8 + 2 * entries.size())));
    for (std::uint16_t e : entries) Append(block, e);
    return block;
}

// Packs the type into the top 4 bits and the offset within the page into the low 12. The mask lets
// a caller pass a whole RVA: type 10 with 0x7FFC gives 0xA000 | 0xFFC = 0xAFFC.
std::uint16_t Relocation(std::uint8_t type, std::uint32_t offset) {
    return static_cast<std::uint16_t>((std::uint32_t{type} << 12) | (offset & 0xFFF));
}

// A resource tree of one numbered type and name in the given languages,
// followed by their data, to sit at sectionRva.
Bytes ResourceTree(std::uint32_t sectionRva, std::uint16_t type, std::uint16_t name,
                   const std::vector<std::pair<std::uint16_t, Bytes>>& languages) {
    Bytes tree;
    // Writes a 16-byte table header whose last two fields count named and numbered entries. Its
    // 8-byte entries must follow directly.
    const auto table = [&](std::uint16_t entries) {
        Append(tree, std::uint32_t{0});  // characteristics
        Append(tree, std::uint32_t{0});  // time stamp
        Append(tree, std::uint32_t{0});  // version
        Append(tree, std::uint16_t{0});  // named entries
        Append(tree, entries);
    };
    const auto count = static_cast<std::uint16_t>(languages.size());
    table(1);
    Append(tree, std::uint32_t{type});
    // The high bit marks an offset to another table instead of to data. The first table takes 16 +
    // 8 bytes, so the second starts at 24 and, being just as long, puts the third at 48.
    Append(tree, 0x80000000u | 24);
    table(1);
    Append(tree, std::uint32_t{name});
    Append(tree, 0x80000000u | 48);
    table(count);
    // The language table's entries start at 48 + 16 = 64 and take 8 bytes each, followed by 16
    // bytes per data entry. Two languages put the data entries at 80 and the first data at 64 + 16
    // + 32 = 112.
    const std::uint32_t dataEntries = 64 + 8u * count;
    std::uint32_t data = dataEntries + 16u * count;
    for (std::uint16_t i = 0; i < count; ++i) {
        Append(tree, std::uint32_t{languages[i].first});
        // With the high bit clear the offset leads to a data entry, so the walk ends at this
        // level.
        Append(tree, dataEntries + 16u * i);
    }
    for (const auto& [language, bytes] : languages) {
        // The data's address is an RVA, unlike the offsets above, which count from the start of
        // the tree. This is why the tree must be built for the section it will sit in.
        Append(tree, sectionRva + data);
        Append(tree, static_cast<std::uint32_t>(bytes.size()));
        Append(tree, std::uint32_t{0});  // code page
        Append(tree, std::uint32_t{0});
        // Must round just as the loop that writes the data does, or the later entries would point
        // beside their bytes. Data of 10 bytes at 112 ends at 122, so the next starts at 124.
        data = AlignUp(data + static_cast<std::uint32_t>(bytes.size()), 4);
    }
    for (const auto& [language, bytes] : languages) {
        tree.insert(tree.end(), bytes.begin(), bytes.end());
        tree.resize(AlignUp(static_cast<std::uint32_t>(tree.size()), 4));
    }
    return tree;
}

// Builds the tree for the RVA that the next section will get, then points the resource directory
// at it. The DLL's own resources stay in the file but are no longer reachable through the
// directory.
void AppendResources(Editor& e, const std::function<Bytes(std::uint32_t sectionRva)>& tree) {
    const std::uint32_t rva = e.NextSectionRva();
    const Bytes bytes = tree(rva);
    e.AppendSection(".mvkrsrc", bytes, kSectionData | kSectionRead);
    e.SetDirectory(kResourceDirectory, rva, static_cast<std::uint32_t>(bytes.size()));
}

// Version resource fixtures: a block and its children, encoded with their
// lengths and 32-bit padding as resource compilers write them.
struct Block {
    Block(std::u16string k, std::uint16_t t, Bytes v, std::vector<Block> c = {})
        : key(std::move(k)), type(t), value(std::move(v)), children(std::move(c)) {}

    std::u16string key;
    std::uint16_t type;  // 1: text
    Bytes value;
    std::vector<Block> children;
    // Replaces the number in the header while the encoded bytes stay complete, so a test can make
    // a block lie about its length and change nothing else.
    std::optional<std::uint16_t> length;       // as stored, when not the true one
    std::optional<std::uint16_t> valueLength;  // likewise
    // When false, Encode leaves out both the terminator and the padding after it, so whatever
    // follows is read as more of the key.
    bool keyTerminated = true;
};

// Encodes a block and its children depth first. Padding is counted from the block's own start,
// which agrees with the position in the whole resource because each child begins at a multiple of
// four in its parent.
Bytes Encode(const Block& block) {
    // Leaves room for the three header words, which are filled in last because the length is known
    // only once the children are encoded.
    Bytes out(6);
    for (char16_t c : block.key) Append(out, static_cast<std::uint16_t>(c));
    if (block.keyTerminated) {
        Append(out, std::uint16_t{0});
        // The key FileVersion takes 6 + 22 + 2 = 30 bytes with header and terminator, so its value
        // starts at 32.
        out.resize(AlignUp(static_cast<std::uint32_t>(out.size()), 4));
    }
    out.insert(out.end(), block.value.begin(), block.value.end());
    for (const Block& child : block.children) {
        // Padding goes before a child and not after the last one, so a block's length does not
        // count any padding that follows it.
        out.resize(AlignUp(static_cast<std::uint32_t>(out.size()), 4));
        const Bytes bytes = Encode(child);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    const std::size_t units = block.type == 1 ? block.value.size() / 2 : block.value.size();
    Put(out, 0, block.length.value_or(static_cast<std::uint16_t>(out.size())));
    Put(out, 2, block.valueLength.value_or(static_cast<std::uint16_t>(units)));
    Put(out, 4, block.type);
    return out;
}

Bytes Text(std::u16string_view text) {
    Bytes bytes;
    for (char16_t c : text) Append(bytes, static_cast<std::uint16_t>(c));
    // The terminator belongs to the value and is counted in its length, so even an empty string
    // has a value of one unit.
    Append(bytes, std::uint16_t{0});
    return bytes;
}

Block String(std::u16string key, std::u16string_view value) {
    return {std::move(key), 1, Text(value), {}};
}

Bytes Words(std::initializer_list<std::uint16_t> words) {
    Bytes bytes;
    for (std::uint16_t w : words) Append(bytes, w);
    return bytes;
}

// The characters cover two, three and four bytes of UTF-8, and the last lies outside the basic
// plane, so it takes a surrogate pair in UTF-16 and checks that pairs are joined.
constexpr std::u16string_view kUnicodeDescription = u"\u00DCn\u00EFc\u00F8d\u00E9 \u20AC\U0001D11E";
// The literal is broken up because a hex escape swallows the hex digits after it: the c following
// \xAF and the d following \xB8 would otherwise become part of the escape.
const std::string kUnicodeDescriptionUtf8 =
    "\xC3\x9C"
    "n\xC3\xAF"
    "c\xC3\xB8"
    "d\xC3\xA9 \xE2\x82\xAC\xF0\x9D\x84\x9E";

// The damage cases reach into this tree by position: the first child's first child is the string
// table, its four strings are taken by index, and the second child holds Translation. Reordering
// or inserting blocks here changes what those cases damage.
Block GoodVersion() {
    Bytes fixed;
    for (std::uint32_t field : {0xFEEF04BDu, 0x00010000u, 0x00010002u, 0x00030004u, 0x00050006u, 0x00070008u,
                                0x3Fu, 0x2u, 0x40004u, 0x2u, 0x0u, 0x0u, 0x0u}) {
        Append(fixed, field);
    }
    return {u"VS_VERSION_INFO",
            0,
            fixed,
            {{u"StringFileInfo",
              1,
              {},
              {{u"040904B0",
                1,
                {},
                {String(u"CompanyName", u"Mervak"), String(u"FileDescription", kUnicodeDescription),
                 String(u"FileVersion", u"1.2.3.4"), String(u"Comments", u"")}}}},
             {u"VarFileInfo", 1, {}, {{u"Translation", 0, Words({0x409, 1200, 0x407, 1252}), {}}}}}};
}

void ExpectGoodVersion(const VersionInfo& info) {
    EXPECT_EQ(info.fixed.fileVersionMS, 0x00010002u);
    EXPECT_EQ(info.fixed.fileVersionLS, 0x00030004u);
    EXPECT_EQ(info.fixed.productVersionMS, 0x00050006u);
    EXPECT_EQ(info.fixed.productVersionLS, 0x00070008u);
    EXPECT_EQ(info.fixed.fileFlagsMask, 0x3Fu);
    EXPECT_EQ(info.fixed.fileFlags, 0x2u);
    EXPECT_EQ(info.fixed.fileOS, 0x40004u);
    EXPECT_EQ(info.fixed.fileType, 0x2u);
    EXPECT_EQ(info.fixed.fileSubtype, 0x0u);
    // Guards the indexing below. A failed ASSERT leaves only this helper, and the calling test
    // carries on.
    ASSERT_EQ(info.stringTables.size(), 1u);
    EXPECT_EQ(info.stringTables[0].key, "040904B0");
    const std::vector<std::pair<std::string, std::string>> strings = {
        {"CompanyName", "Mervak"},
        {"FileDescription", kUnicodeDescriptionUtf8},
        {"FileVersion", "1.2.3.4"},
        {"Comments", ""}};
    // Compares vectors of pairs, so the order of the strings counts as well as their text, and the
    // empty Comments value must be kept instead of dropped.
    EXPECT_EQ(info.stringTables[0].strings, strings);
    ASSERT_NE(info.stringTables[0].Find("FileVersion"), nullptr);
    EXPECT_EQ(*info.stringTables[0].Find("FileVersion"), "1.2.3.4");
    EXPECT_EQ(info.stringTables[0].Find("ProductName"), nullptr);
    EXPECT_EQ(info.translations, (std::vector<Translation>{{0x409, 1200}, {0x407, 1252}}));
}

// The sum written another way: all words added at full width, folded at the end.
std::uint32_t ReferenceCheckSum(std::span<const std::uint8_t> bytes, std::size_t field) {
    // Folding may wait until the end because adding the carry back in gives the same result at any
    // time: 0xFFFF + 0x0003 = 0x10002 folds to 0x0002 + 1 = 3. The 64-bit sum leaves ample room
    // for the carries.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint64_t word = bytes[i];
        // In a file of odd length the last byte counts as the low half of a word whose high half
        // is zero.
        if (i + 1 < bytes.size()) word |= std::uint64_t{bytes[i + 1]} << 8;
        if (i >= field && i < field + 4) word = 0;
        sum += word;
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    // The length is added after the folding and is not folded itself, so the result can exceed 16
    // bits.
    return static_cast<std::uint32_t>(sum + bytes.size());
}

// The access rights /proc/self/maps shows for one page, such as "r-x". The
// AArch64 emulator reports a guest's pages by the host mapping behind them,
// which has no execute right, so there only read and write rights are shown.
std::string PageAccess(const void* page) {
    std::ifstream maps("/proc/self/maps");
    const auto address = reinterpret_cast<std::uintptr_t>(page);
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::uint64_t begin = 0, end = 0;
        char dash = 0;
        std::string access;
        fields >> std::hex >> begin >> dash >> end >> access;
        // The end address is exclusive, so a page that starts where one mapping ends belongs to
        // the next.
        if (address < begin || address >= end) continue;
#if defined(__aarch64__)
        access[2] = '-';
#endif
        // Drops the fourth character, which tells private from shared mappings and is no access
        // right.
        return access.substr(0, 3);
    }
    // A word that equals no access string, so a page missing from the map fails the comparison
    // with a readable message.
    return "unmapped";
}

class PeLoader : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test's body, so tests may take file_ as
    // filled and built for this machine. The machine matters because loading runs the image's code
    // in this process.
    void SetUp() override {
        const char* path = std::getenv("MERVAK_DLL");
        ASSERT_NE(path, nullptr) << "set MERVAK_DLL to the path of the DLL to test";
        std::string error;
        auto file = PeFile::Read(path, &error);
        ASSERT_TRUE(file) << path << ": " << error;
        file_.emplace(std::move(*file));
        ASSERT_EQ(file_->Machine(), kHostMachine) << path << " is not built for this host's machine";
        // The log and the attach result are globals shared by the tests of this process, so what
        // an earlier test left must not leak into the next.
        entryCalls.clear();
        attachResult = 1;
    }

    const PeFile& File() const { return *file_; }

    // Throws on failure because ASSERT macros return without a value and cannot be used in a
    // function that returns one. GoogleTest reports the exception as a failure of the running
    // test; Loaded does the same.
    static PeFile Parsed(const Bytes& bytes) {
        std::string error;
        auto file = PeFile::Parse(bytes, &error);
        if (!file) throw std::runtime_error("edited image does not parse: " + error);
        return std::move(*file);
    }

    static std::unique_ptr<LoadedImage> Loaded(const PeFile& file, const Bound& bound) {
        std::string error;
        auto image = LoadedImage::Load(file, bound.bindings, &error);
        if (!image) throw std::runtime_error("image does not load: " + error);
        return image;
    }

    std::optional<PeFile> file_;
};

TEST_F(PeLoader, TablesOfTheDllAgreeWithEachOther) {
    const PeFile& file = File();
    EXPECT_NE(file.Characteristics() & kFileDll, 0);
    // Yields nullptr for an RVA in the headers or in a gap between sections. Comparing the
    // distance from the section's start avoids the sum of address and size, which could wrap in 32
    // bits.
    const auto sectionOf = [&](std::uint32_t rva) -> const Section* {
        for (const Section& s : file.Sections()) {
            if (rva >= s.virtualAddress && rva - s.virtualAddress < s.virtualSize) return &s;
        }
        return nullptr;
    };
    const Section* entry = sectionOf(file.EntryPointRva());
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->characteristics & kSectionExecute, 0u);

    // Import slots, found through the descriptors, all lie in the import
    // address table that the data directory names on its own.
    const DataDirectory iat = file.Directory(kImportAddressTableDirectory);
    // Without this, an image with no imports would pass the loop below without checking anything.
    ASSERT_FALSE(file.Imports().empty());
    for (const Import& import : file.Imports()) {
        EXPECT_FALSE(import.functions.empty()) << import.dll;
        for (const ImportedFunction& function : import.functions) {
            EXPECT_GE(function.slotRva, iat.rva) << import.dll << "!" << function.name;
            // A slot is 8 bytes wide, so its end as well as its start has to lie in the table.
            EXPECT_LE(function.slotRva + 8, iat.rva + iat.size) << import.dll << "!" << function.name;
        }
    }

    ASSERT_FALSE(file.Exports().entries.empty());
    EXPECT_FALSE(file.Exports().dllName.empty());
    for (const Export& e : file.Exports().entries) {
        EXPECT_GE(e.ordinal, file.Exports().ordinalBase) << e.name;
        // A forwarder's RVA leads to a text and not to code or data, so it is left out here.
        if (e.forwarder.empty()) {
            EXPECT_NE(sectionOf(e.rva), nullptr) << e.name;
        }
    }
    for (const BaseRelocation& r : file.Relocations()) {
        // Entries of other types, such as the absolute ones that pad a block, name no address to
        // patch.
        if (r.type == kRelocDir64) {
            EXPECT_NE(sectionOf(r.rva), nullptr) << Hex(r.rva);
        }
    }

    ASSERT_TRUE(file.CodeView());
    EXPECT_TRUE(file.CodeView()->pdbPath.ends_with(".pdb")) << file.CodeView()->pdbPath;
    // A DLL may lack a version resource, but one that has it must have one that parses.
    if (const auto version = file.Resource(kResourceTypeVersion, 1)) {
        std::string error;
        EXPECT_TRUE(ParseVersionInfo(*version, &error)) << error;
    }
}

TEST_F(PeLoader, BytesAtRvaReadsThroughTheHeadersAndSectionsAndNoFurther) {
    const PeFile& file = File();
    const std::uint8_t* const bytes = file.Bytes().data();
    struct Case {
        std::string what;
        std::uint32_t rva;
        std::uint32_t size;
        // Where the bytes must be found in the file; no value means that the lookup has to fail.
        std::optional<std::size_t> fileOffset;
    };
    // The ranges lie just inside or just outside a boundary. A start of 0xFFFFFFFF with size 2
    // would wrap to 1 if the end were computed in 32 bits and so look like a range in the headers.
    std::vector<Case> cases = {
        {"the headers", 0, file.SizeOfHeaders(), 0},
        {"past the headers", file.SizeOfHeaders() - 1, 2, std::nullopt},
        {"the end of the address space", 0xFFFFFFFF, 2, std::nullopt},
        {"past the image", file.SizeOfImage(), 1, std::nullopt},
    };
    for (const Section& s : file.Sections()) {
        // The smaller size decides: raw 0x200 with virtual 0x150 backs 0x150 bytes, as the rest is
        // file padding, and raw 0x200 with virtual 0x1800 backs 0x200, as the rest is zeros in
        // memory alone.
        const std::uint32_t backed = std::min(s.rawSize, s.virtualSize);
        if (backed == 0) {
            cases.push_back({s.name + " without raw data", s.virtualAddress, 1, std::nullopt});
            // With nothing backed, the cases below would compute backed - 1 and wrap.
            continue;
        }
        cases.push_back({s.name, s.virtualAddress, backed, s.rawOffset});
        cases.push_back(
            {s.name + "'s last byte", s.virtualAddress + backed - 1, 1, s.rawOffset + backed - 1});
        cases.push_back({"past " + s.name + "'s raw data", s.virtualAddress + backed - 1, 2, std::nullopt});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto span = file.BytesAtRva(c.rva, c.size);
        ASSERT_EQ(span.has_value(), c.fileOffset.has_value());
        if (!span) continue;
        // Compares addresses and not contents, so the result has to be a view into the file's own
        // bytes at the right offset.
        EXPECT_EQ(span->data(), bytes + *c.fileOffset);
        EXPECT_EQ(span->size(), c.size);
    }
}

TEST_F(PeLoader, CheckSumIsTheFoldedWordSumWithoutItsOwnFieldPlusTheLength) {
    Editor e(File());
    const std::size_t field = e.optional + 64;
    EXPECT_EQ(File().ComputeCheckSum(), ReferenceCheckSum(File().Bytes(), field));
    // Linkers that stamp the sum give a second opinion.
    if (File().CheckSum() != 0) {
        EXPECT_EQ(File().ComputeCheckSum(), File().CheckSum());
    }

    // A conspicuous value in the checksum field would change the sum if the field were counted.
    e.Write(field, std::uint32_t{0xDEADBEEF});
    EXPECT_EQ(Parsed(e.Copy()).ComputeCheckSum(), File().ComputeCheckSum())
        << "the field itself must not count";

    Bytes odd = e.Copy();
    // The extra byte also makes the length odd, which tests how the last, half-filled word is
    // summed.
    odd.push_back(0xAB);  // trailing data after the last section is allowed
    EXPECT_EQ(Parsed(odd).ComputeCheckSum(), ReferenceCheckSum(odd, field));
}

TEST_F(PeLoader, MapsEachSectionAsTheFileDescribesItAndProtectsIt) {
    // Two sections of the test's own: raw data longer than the virtual size,
    // whose excess must not appear, and shorter, whose rest must be zeros.
    Editor e(File());
    const std::uint32_t trimmed =
        e.AppendSection(".mvktrim", Bytes(0x200, 0xAB), kSectionData | kSectionRead, 0x100);
    // The virtual size of 0x1800 runs beyond one 4 KiB page while the raw data ends at 0x200, so
    // on such hosts the second page has no bytes in the file at all.
    const std::uint32_t filled =
        e.AppendSection(".mvkfill", Bytes(0x200, 0xCD), kSectionData | kSectionRead | kSectionWrite, 0x1800);
    const PeFile file = Parsed(e.Copy());
    const Bound bound = BindAll(file);
    const auto image = Loaded(file, bound);
    const std::uint8_t* const base = image->Base();
    // The image must not land at its preferred base, as there the relocations would change nothing
    // and a loader that skipped them would go unnoticed.
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(base), file.ImageBase());

    // Bytes that the loader rewrites on purpose. They are left out of the comparison with the
    // file, so any other difference counts as a fault of the mapping.
    std::set<std::uint32_t> patched;  // import slots and relocation targets
    for (const auto& [rva, address] : bound.slots) {
        for (std::uint32_t i = 0; i < 8; ++i) patched.insert(rva + i);
    }
    for (const BaseRelocation& r : file.Relocations()) {
        for (std::uint32_t i = 0; i < 8 && r.type == kRelocDir64; ++i) patched.insert(r.rva + i);
    }

    EXPECT_EQ(std::memcmp(base, file.Bytes().data(), file.SizeOfHeaders()), 0);
    EXPECT_EQ(PageAccess(base), "r--") << "headers";
    const auto page = static_cast<std::uint32_t>(sysconf(_SC_PAGESIZE));
    for (const Section& s : file.Sections()) {
        SCOPED_TRACE(s.name);
        // DllMain may have written to writable sections by now.
        if ((s.characteristics & kSectionWrite) == 0) {
            const std::uint32_t backed = std::min(s.rawSize, s.virtualSize);
            // Differences are counted and checked once, so a badly mapped section gives one
            // failure and not one for each byte.
            std::size_t differences = 0;
            for (std::uint32_t i = 0; i < backed; ++i) {
                if (!patched.contains(s.virtualAddress + i) &&
                    base[s.virtualAddress + i] != file.Bytes()[s.rawOffset + i]) {
                    ++differences;
                }
            }
            EXPECT_EQ(differences, 0u);
        }
        std::string access = "---";
        if (s.characteristics & kSectionRead) access[0] = 'r';
        if (s.characteristics & kSectionWrite) access[1] = 'w';
#if defined(__x86_64__)
        // On AArch64 PageAccess blanks the execute right, so the expected string leaves it out
        // too.
        if (s.characteristics & kSectionExecute) access[2] = 'x';
#endif
        // Looks at each page and not just the first, since protection applied to too short a range
        // would leave the last pages with other rights.
        for (std::uint32_t offset = 0; offset < s.virtualSize; offset += page) {
            EXPECT_EQ(PageAccess(base + s.virtualAddress + offset), access) << "page " << Hex(offset);
        }
    }

    const auto filledWith = [&](std::uint32_t rva, std::uint32_t from, std::uint32_t to, std::uint8_t value) {
        return std::all_of(base + rva + from, base + rva + to, [&](std::uint8_t b) { return b == value; });
    };
    EXPECT_TRUE(filledWith(trimmed, 0, 0x100, 0xAB));
    // The file holds 0xAB up to 0x200 here, but the virtual size ends at 0x100, so the rest of the
    // page has to read as zeros.
    EXPECT_TRUE(filledWith(trimmed, 0x100, page, 0)) << "raw data past the virtual size was mapped";
    EXPECT_TRUE(filledWith(filled, 0, 0x200, 0xCD));
    EXPECT_TRUE(filledWith(filled, 0x200, 0x1800, 0)) << "the virtual size past the raw data is not zeros";
}

TEST_F(PeLoader, BindsEachImportToItsOwnAddressWhateverTheCaseOfTheDllName) {
    const Bound bound = BindAll(File());
    const auto image = Loaded(File(), bound);
    for (const auto& [rva, address] : bound.slots) {
        EXPECT_EQ(Get<void*>({image->Base() + rva, 8}, 0), address) << "slot " << Hex(rva);
    }
}

TEST_F(PeLoader, RefusesAnImportWithoutABindingAndNamesIt) {
    const Bound all = BindAll(File());
    // Counts functions in the order BindAll used, so bindings[i] belongs to the function at hand.
    std::size_t i = 0;
    for (const Import& import : File().Imports()) {
        for (const ImportedFunction& function : import.functions) {
            const std::string label = import.dll + "!" + function.name;
            SCOPED_TRACE(label);
            // Each round starts from the complete set and takes out one binding, so the error can
            // name just that import. The copied views still lead to the strings in all, which
            // stays alive.
            std::vector<Binding> bindings = all.bindings;
            bindings.erase(bindings.begin() + static_cast<std::ptrdiff_t>(i));
            std::string error;
            EXPECT_EQ(LoadedImage::Load(File(), bindings, &error), nullptr);
            EXPECT_EQ(error, "unbound import " + label);

            // Function names, unlike DLL names, match exactly.
            std::string upper = function.name;
            for (char& c : upper) c = static_cast<char>(std::toupper(c));
            bindings = all.bindings;
            bindings[i].function = upper;
            // A name without lower-case letters is unchanged by toupper and would still bind, so
            // there is nothing to refuse.
            if (upper != function.name) {
                EXPECT_EQ(LoadedImage::Load(File(), bindings, &error), nullptr);
                EXPECT_EQ(error, "unbound import " + label);
            }
            ++i;
        }
    }
}

TEST_F(PeLoader, FindsEveryExportByNameAndByOrdinalAndNothingElse) {
    const Bound bound = BindAll(File());
    const auto image = Loaded(File(), bound);
    std::set<std::uint16_t> ordinals;
    for (const Export& e : File().Exports().entries) {
        SCOPED_TRACE(e.name + " #" + std::to_string(e.ordinal));
        ordinals.insert(e.ordinal);
        // A forwarded export has no address in this image, so both lookups must give nullptr for
        // it.
        void* const expected = e.forwarder.empty() ? image->Base() + e.rva : nullptr;
        EXPECT_EQ(image->Export(e.ordinal), expected);
        if (!e.name.empty()) {
            EXPECT_EQ(image->Export(e.name), expected);
        }
    }
    // Takes the smallest ordinal that no export uses, which may lie below the ordinal base or in a
    // gap, so that the lookup has to deal with it and not with a known entry.
    std::uint16_t absent = 0;
    while (ordinals.contains(absent)) ++absent;
    EXPECT_EQ(image->Export(absent), nullptr);
    // Exports known by ordinal alone have an empty name, and an empty query must not match one of
    // them.
    EXPECT_EQ(image->Export(std::string_view()), nullptr);
    EXPECT_EQ(image->Export("NoSuchExport"), nullptr);

    // Ordinals count from the directory's base.
    Editor e(File());
    // The ordinal base sits 16 bytes into the export directory. Adding 5 to it must raise every
    // ordinal by 5 and leave the number of entries as it was.
    const std::size_t base = e.At(File().Directory(kExportDirectory).rva) + 16;
    e.Write(base, e.Read<std::uint32_t>(base) + 5);
    const PeFile rebased = Parsed(e.Copy());
    ASSERT_EQ(rebased.Exports().entries.size(), File().Exports().entries.size());
    for (std::size_t i = 0; i < rebased.Exports().entries.size(); ++i) {
        EXPECT_EQ(rebased.Exports().entries[i].ordinal, File().Exports().entries[i].ordinal + 5);
    }

    using Fn = void(MERVAK_WINAPI*)();
    const Export& first = File().Exports().entries.front();
    if (!first.name.empty()) {
        EXPECT_EQ(AddressOf(image->ExportAs<Fn>(first.name)), image->Export(first.name));
    }
}

TEST_F(PeLoader, AForwardedExportIsReportedAndNotHandedOut) {
    // Pointing an export into the export directory makes it a forwarder; the
    // directory's own DLL name string serves as the forwarder's text.
    const DataDirectory directory = File().Directory(kExportDirectory);
    const ExportTable& exports = File().Exports();
    const auto named = std::find_if(exports.entries.begin(), exports.entries.end(),
                                    [](const Export& e) { return !e.name.empty(); });
    ASSERT_NE(named, exports.entries.end());
    Editor e(File());
    const std::size_t header = e.At(directory.rva);
    const auto nameRva = e.Read<std::uint32_t>(header + 12);
    // An export counts as a forwarder when its RVA lies within the export directory's range, so
    // the borrowed string has to be inside it for the trick to work.
    ASSERT_TRUE(nameRva >= directory.rva && nameRva < directory.rva + directory.size)
        << "the export directory does not hold its DLL name";
    const auto functions = e.At(e.Read<std::uint32_t>(header + 28));
    // The address table holds 4-byte RVAs indexed by ordinal less the base: ordinal 3 with base 1
    // is the entry 8 bytes in.
    e.Write(functions + 4 * std::size_t{named->ordinal - exports.ordinalBase}, nameRva);

    const PeFile file = Parsed(e.Copy());
    const auto forwarded = std::find_if(file.Exports().entries.begin(), file.Exports().entries.end(),
                                        [&](const Export& x) { return x.name == named->name; });
    ASSERT_NE(forwarded, file.Exports().entries.end());
    EXPECT_EQ(forwarded->forwarder, exports.dllName);
    const Bound bound = BindAll(file);
    const auto image = Loaded(file, bound);
    EXPECT_EQ(image->Export(named->name), nullptr);
    EXPECT_EQ(image->Export(named->ordinal), nullptr);
}

TEST_F(PeLoader, AppliesBaseRelocationsForWhereverTheImageLands) {
    Editor e(File());
    // The RVA is taken before the section exists because its contents include their own address.
    const std::uint32_t data = e.NextSectionRva();
    // With a preferred base of 0x180000000 and the section at 0x9000 this is 0x180009010. An image
    // that lands at 0x7F0000000000 must then hold 0x7F0000009010.
    const std::uint64_t pointer = File().ImageBase() + data + 0x10;  // as the linker writes an address
    Bytes content;
    Append(content, pointer);
    Append(content, pointer);  // not a target: must stay as it is
    e.AppendSection(".mvkdata", content, kSectionData | kSectionRead | kSectionWrite);
    // The absolute entry is filler to an even count. It carries offset 0 as well, so treating it
    // as a real relocation would shift the first pointer twice.
    e.AppendRelocations(RelocationBlock(data, {Relocation(kRelocDir64, 0), Relocation(kRelocAbsolute, 0)}));

    const PeFile file = Parsed(e.Copy());
    const Bound bound = BindAll(file);
    const auto image = Loaded(file, bound);
    const std::span<const std::uint8_t> mapped(image->Base(), image->MappedSize());
    const auto at = [&](std::uint32_t rva) { return Get<std::uint64_t>(mapped, rva); };
    EXPECT_EQ(at(data), reinterpret_cast<std::uintptr_t>(image->Base()) + data + 0x10);
    EXPECT_EQ(at(data + 8), pointer);

    // The DLL's own, where DllMain cannot have changed them since, but for
    // the guard's pointers, which the loader replaces after relocating them.
    const std::optional<LoadConfig>& config = File().LoadConfiguration();
    // Without a load configuration both become RVA 0, which lies in the headers and so excludes no
    // slot of a section.
    const std::set<std::uint32_t> guardSlots = {config ? config->guardCheckFunctionPointerRva : 0,
                                                config ? config->guardDispatchFunctionPointerRva : 0};
    for (const BaseRelocation& r : File().Relocations()) {
        if (r.type != kRelocDir64 || guardSlots.contains(r.rva)) continue;
        const auto section =
            std::find_if(file.Sections().begin(), file.Sections().end(), [&](const Section& s) {
                return r.rva >= s.virtualAddress && r.rva - s.virtualAddress < s.virtualSize;
            });
        // Targets outside the sections and in writable ones are skipped, the latter because their
        // values may have changed since the load.
        if (section == file.Sections().end() || (section->characteristics & kSectionWrite)) continue;
        // Reads the address as linked from the unedited DLL. Taking off its preferred base leaves
        // the RVA, to which the actual base is added.
        const auto linked = Get<std::uint64_t>(*File().BytesAtRva(r.rva, 8), 0);
        EXPECT_EQ(at(r.rva), linked - File().ImageBase() + reinterpret_cast<std::uintptr_t>(image->Base()))
            << Hex(r.rva);
    }
}

TEST_F(PeLoader, CallsTheEntryPointWithTheWindowsArguments) {
    // An entry point that returns its second argument: only a call made in
    // the DLL's convention puts the reason where it looks.
    Editor e(File());
    // This entry point also answers the attach call made while loading. DLL_PROCESS_ATTACH is 1,
    // so returning the reason counts as success and the load goes through.
    e.ReplaceEntryPoint([](std::uint32_t) { return ReturnReason(); });
    const PeFile file = Parsed(e.Copy());
    const Bound bound = BindAll(file);
    const auto image = Loaded(file, bound);
    // A value that uses all 32 bits shows that neither the reason nor the result is truncated on
    // the way.
    EXPECT_EQ(image->CallEntryPoint(0x1234ABCD, nullptr), 0x1234ABCD);
    EXPECT_EQ(image->CallEntryPoint(kDllThreadDetach, nullptr), static_cast<std::int32_t>(kDllThreadDetach));
}

TEST_F(PeLoader, DllMainSeesAttachCallsAndDetachAsLoadLibraryAndFreeLibraryMakeThem) {
    // The entry point jumps through the first import's slot to RecordEntry.
    ASSERT_FALSE(File().Imports().empty());
    const Import& hijacked = File().Imports().front();
    Editor e(File());
    e.ReplaceEntryPoint(
        [&](std::uint32_t rva) { return JumpThroughSlot(rva, hijacked.functions.front().slotRva); });
    const PeFile file = Parsed(e.Copy());
    Bound bound = BindAll(file);
    // BindAll keeps file order, so the first binding is the first function of the first import,
    // the very slot the entry point jumps through. Changing the address here reroutes DllMain to
    // RecordEntry.
    bound.bindings.front().address = AddressOf(&RecordEntry);

    std::string error;
    auto image = LoadedImage::Load(file, bound.bindings, &error);
    ASSERT_TRUE(image) << error;
    void* const module = image->Base();
    // Its address serves as a recognisable value for the reserved argument, which would be nullptr
    // if the call dropped it.
    int marker = 0;
    EXPECT_EQ(image->CallEntryPoint(kDllThreadAttach, &marker),
              0x100 + static_cast<std::int32_t>(kDllThreadAttach));
    image->Free();
    EXPECT_EQ(entryCalls, (std::vector<EntryCall>{{module, kDllProcessAttach, nullptr},
                                                  {module, kDllThreadAttach, &marker},
                                                  {module, kDllProcessDetach, nullptr}}));
    // A second Free must do nothing; the count of three below shows that it sends no further
    // detach.
    image->Free();
    EXPECT_EQ(image->CallEntryPoint(kDllThreadAttach, nullptr), 0);
    EXPECT_EQ(image->Export(File().Exports().entries.front().ordinal), nullptr);
    EXPECT_EQ(entryCalls.size(), 3u) << "nothing may be called once freed";

    entryCalls.clear();
    image = LoadedImage::Load(file, bound.bindings, &error);
    ASSERT_TRUE(image) << error;
    void* const again = image->Base();
    image.reset();
    EXPECT_EQ(entryCalls, (std::vector<EntryCall>{{again, kDllProcessAttach, nullptr},
                                                  {again, kDllProcessDetach, nullptr}}))
        << "destroying the image frees it";

    // A refused attach is followed by the detach, and the load fails.
    entryCalls.clear();
    attachResult = 0;
    EXPECT_EQ(LoadedImage::Load(file, bound.bindings, &error), nullptr);
    EXPECT_EQ(error, "DllMain returned FALSE for DLL_PROCESS_ATTACH");
    ASSERT_EQ(entryCalls.size(), 2u);
    EXPECT_EQ(entryCalls[0].reason, kDllProcessAttach);
    EXPECT_EQ(entryCalls[1].reason, kDllProcessDetach);
}

TEST_F(PeLoader, FindsTheFirstLanguageOfANumberedResource) {
    const Bytes first = Encode(GoodVersion());
    Block other = GoodVersion();
    // Dropping VarFileInfo makes the second language's resource differ from the first, so the
    // comparison of bytes tells which one was picked.
    other.children.pop_back();
    const Bytes second = Encode(other);
    Editor e(File());
    AppendResources(e, [&](std::uint32_t rva) {
        return ResourceTree(rva, kResourceTypeVersion, 1, {{0x407, first}, {0x409, second}});
    });
    const PeFile file = Parsed(e.Copy());

    const auto version = file.Resource(kResourceTypeVersion, 1);
    ASSERT_TRUE(version);
    // Compares the length too, so the padding behind the data in the tree must not be part of the
    // result.
    EXPECT_TRUE(std::equal(version->begin(), version->end(), first.begin(), first.end()));
    std::string error;
    const auto info = ParseVersionInfo(*version, &error);
    ASSERT_TRUE(info) << error;
    ExpectGoodVersion(*info);
    // Looks for a missing name under an existing type; the next line does so for a missing type.
    EXPECT_FALSE(file.Resource(kResourceTypeVersion, 2));
    EXPECT_FALSE(file.Resource(6, 1));
}

TEST_F(PeLoader, RefusesATruncatedFileAtEveryStage) {
    Editor e(File());
    // Picks the section whose raw data ends furthest into the file, which need not be the last in
    // the table. Cutting one byte off its end leaves the headers whole.
    const auto lastRaw = std::max_element(
        File().Sections().begin(), File().Sections().end(),
        [](const Section& a, const Section& b) { return a.rawOffset + a.rawSize < b.rawOffset + b.rawSize; });
    // Each length ends inside one structure while those before it are complete, so the error must
    // come from that stage. The DOS header is 64 bytes, hence 63; the section table is cut halfway
    // through its first 40-byte header.
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {0, "has no DOS header"},
        {63, "has no DOS header"},
        {e.lfanew + 10, "e_lfanew"},
        {e.optional + 60, "optional header"},
        {e.sectionTable + 20, "section table runs past the end of the file"},
        {File().SizeOfHeaders() - 1, "SizeOfHeaders"},
        {lastRaw->rawOffset + lastRaw->rawSize - 1,
         "section " + lastRaw->name + " runs past the end of the file"},
    };
    for (const auto& [length, expected] : cases) {
        SCOPED_TRACE("truncated to " + std::to_string(length) + " bytes");
        std::string error;
        // Builds a buffer of just the shortened length, so that a read past it leaves the
        // allocation and does not land in the remaining bytes of the DLL.
        EXPECT_FALSE(PeFile::Parse(
            Bytes(File().Bytes().begin(), File().Bytes().begin() + static_cast<std::ptrdiff_t>(length)),
            &error));
        EXPECT_TRUE(error.starts_with("malformed image: ")) << error;
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(PeFile::Read("/nonexistent/MervakLogLib.dll", &error));
    EXPECT_NE(error.find("cannot open /nonexistent/MervakLogLib.dll"), std::string::npos) << error;
}

// Each edit returns the part of the message that must name the fault.
struct Damage {
    std::string what;
    // Applies the edit and returns the expected text, since many messages contain numbers or names
    // known only from the image being edited.
    std::function<std::string(Editor&)> apply;
};

std::vector<Damage> Damages() {
    const auto importDescriptor = [](Editor& e) { return e.At(e.File().Directory(kImportDirectory).rva); };
    const auto firstLookupEntry = [=](Editor& e) {
        // The lookup table's RVA is the descriptor's first field. When it is zero, the address
        // table at offset 16 serves in its place, as both hold the same entries before binding.
        const auto lookup = e.Read<std::uint32_t>(importDescriptor(e));
        return e.At(lookup != 0 ? lookup : e.Read<std::uint32_t>(importDescriptor(e) + 16));
    };
    const auto exportHeader = [](Editor& e) { return e.At(e.File().Directory(kExportDirectory).rva); };
    const auto sectionName = [](Editor& e, std::size_t i) { return e.File().Sections().at(i).name; };
    // Takes the blocks first and the editor later, so that a case can use the result as its edit
    // or call it at once.
    const auto relocations = [](Bytes blocks) { return [=](Editor& e) { e.AppendRelocations(blocks); }; };
    const auto page = [](Editor& e) { return e.File().Sections().front().virtualAddress; };
    // The load configuration's file offset, and an address in the image at
    // the preferred base, as its fields hold addresses.
    const auto loadConfig = [](Editor& e) { return e.At(e.File().Directory(kLoadConfigDirectory).rva); };
    const auto va = [](Editor& e, std::uint64_t rva) { return e.File().ImageBase() + rva; };
    const auto guardCount = [=](Editor& e) { return e.Read<std::uint64_t>(loadConfig(e) + 136); };
    // Wraps a damage to a small tree with one language and 8 bytes of data. It is applied once the
    // tree is encoded and before it is appended, so offsets in these cases count from the tree's
    // start.
    const auto resources = [](std::function<void(Bytes&)> damage) {
        return [=](Editor& e) {
            AppendResources(e, [&](std::uint32_t rva) {
                Bytes tree = ResourceTree(rva, kResourceTypeVersion, 1, {{0x409, Bytes(8, 1)}});
                damage(tree);
                return tree;
            });
        };
    };

    // Short cases use the comma operator: the write happens first and the text after it is what
    // the lambda returns. A case whose message reads a value that the edit overwrites has to fetch
    // it beforehand or from File().
    return {
        {"no MZ", [](Editor& e) { return e.Write<std::uint8_t>(0, 'X'), "no MZ signature"; }},
        {"no PE signature",
         [](Editor& e) { return e.Write<std::uint8_t>(e.lfanew + 1, 'Q'), "no PE signature at e_lfanew"; }},
        {"e_lfanew past the end",
         [](Editor& e) {
             // Eight bytes before the end there is room for the 4-byte signature but not for the
             // 20-byte file header after it.
             e.Write(0x3C, static_cast<std::uint32_t>(e.Raw().size() - 8));
             return "e_lfanew " + Hex(e.Raw().size() - 8) + " points past the end of the file";
         }},
        {"e_lfanew wrapping around",
         [](Editor& e) {
             // Adding the 4-byte signature to this offset gives 0 in 32 bits, so a bound computed
             // that way would be met.
             return e.Write(0x3C, std::uint32_t{0xFFFFFFFC}), "e_lfanew 0xFFFFFFFC points past";
         }},
        {"PE32",
         [](Editor& e) { return e.Write(e.optional, std::uint16_t{0x10B}), "only PE32+ is supported"; }},
        {"optional header too small",
         [](Editor& e) { return e.Write(e.fileHeader + 16, std::uint16_t{100}), "too small for PE32+"; }},
        {"more than 16 data directories",
         [](Editor& e) { return e.Write(e.optional + 108, std::uint32_t{17}), "NumberOfRvaAndSizes 17"; }},
        {"SectionAlignment not a power of two",
         [](Editor& e) {
             return e.Write(e.optional + 32, std::uint32_t{0x1800}), "SectionAlignment 0x1800";
         }},
        {"SizeOfHeaders short of the section table",
         [](Editor& e) {
             // Headers that end where the section table begins cover none of it.
             e.Write(e.optional + 60, e.sectionTable);
             return "does not cover the section table";
         }},
        {"section raw data past the end of the file",
         [=](Editor& e) {
             e.Write(e.Section(0) + 16, std::uint32_t{0xFFFFFE00});
             return "section " + sectionName(e, 0) + " runs past the end of the file";
         }},
        {"section raw offset wrapping around",
         [=](Editor& e) {
             e.Write(e.Section(0) + 20, std::uint32_t{0xFFFFFFFF});
             return "section " + sectionName(e, 0) + " runs past the end of the file";
         }},
        {"section past SizeOfImage",
         [=](Editor& e) {
             const std::size_t last = e.File().Sections().size() - 1;
             e.Write(e.Section(last) + 8, e.File().SizeOfImage());
             return "section " + sectionName(e, last) + " runs past SizeOfImage";
         }},
        {"overlapping sections",
         [=](Editor& e) {
             e.Write(e.Section(1) + 12, e.File().Sections()[0].virtualAddress);
             return "section " + sectionName(e, 1) + " overlaps";
         }},
        {"entry point outside the image",
         [](Editor& e) {
             e.Write(e.optional + 16, e.File().SizeOfImage());
             return "entry point " + Hex(e.File().SizeOfImage()) + " is outside the image";
         }},
        {"import directory outside the image",
         [](Editor& e) {
             e.SetDirectory(kImportDirectory, e.File().SizeOfImage(), 40);
             return "import directory (" + Hex(e.File().SizeOfImage()) + ", 40 bytes) lies outside the image";
         }},
        {"import DLL name out of range",
         [=](Editor& e) {
             e.Write(importDescriptor(e) + 12, std::uint32_t{0xFFFFFF00});
             return "import name at 0xFFFFFF00 is out of range";
         }},
        {"import function name out of range",
         [=](Editor& e) {
             // With the top bit clear the entry is the RVA of a name, and this one lies far
             // outside the image.
             e.Write(firstLookupEntry(e), std::uint64_t{0x7FFFFFF0});
             return "import name at 0x7FFFFFF0 from " + e.File().Imports()[0].dll + " is out of range";
         }},
        {"import by ordinal",
         [=](Editor& e) {
             // The top bit marks an import by ordinal, and the low 16 bits hold the number, here
             // 5.
             e.Write(firstLookupEntry(e), std::uint64_t{0x8000000000000005});
             return "import by ordinal " + e.File().Imports()[0].dll + "!#5 is not supported";
         }},
        {"export name pointer out of range",
         [=](Editor& e) {
             e.Write(e.At(e.Read<std::uint32_t>(exportHeader(e) + 32)), std::uint32_t{0xFFFFFF00});
             return "export name pointer 0xFFFFFF00 is out of range";
         }},
        {"export address table out of range",
         [=](Editor& e) {
             e.Write(exportHeader(e) + 28, std::uint32_t{0xFFFFFFF0});
             return "export address table at 0xFFFFFFF0 is out of range";
         }},
        {"relocation block of size 0",
         [=](Editor& e) {
             // A walk that advances by the stored size would stay on this block forever.
             return relocations(RelocationBlock(page(e), {0}, 0))(e), "has size 0, less than its header";
         }},
        {"relocation block of odd size",
         [=](Editor& e) {
             // Eleven bytes are the 8-byte header and one and a half entries.
             return relocations(RelocationBlock(page(e), {0, 0}, 11))(e), "has odd size 11";
         }},
        {"relocation block past the directory",
         [=](Editor& e) {
             // The block is really 12 bytes long and the last in the directory, so the claimed 16
             // reach 4 bytes beyond it.
             return relocations(RelocationBlock(page(e), {0, 0}, 16))(e), "runs past the directory";
         }},
        {"unknown relocation type",
         [=](Editor& e) {
             return relocations(RelocationBlock(page(e), {Relocation(6, 0), 0}))(e),
                    "unknown relocation type 6";
         }},
        {"relocation straddling the end of the image",
         [=](Editor& e) {
             // The relocations' own section is the image's last page.
             const std::uint32_t end = e.NextSectionRva() + e.SectionAlignment();
             // A 64-bit relocation here has 4 of its 8 bytes in the image. With the next section
             // at 0x9000 and an alignment of 0x1000 the end is 0xA000 and the target 0x9FFC,
             // encoded as page 0x9000 and offset 0xFFC.
             const std::uint32_t target = end - 4;
             relocations(RelocationBlock(target & ~0xFFFu, {Relocation(kRelocDir64, target), 0}))(e);
             return "relocation target " + Hex(target) + " is outside the image";
         }},
        {"32-bit relocation",
         [=](Editor& e) {
             relocations(RelocationBlock(page(e), {Relocation(kRelocHighLow, 0), 0}))(e);
             return "relocation type 3 at " + Hex(page(e)) + " is not supported";
         }},
        {"debug directory of a partial entry",
         [](Editor& e) {
             e.Write(e.DirectoryEntry(kDebugDirectory) + 4, std::uint32_t{27});
             return "debug directory size 27 is not a multiple of 28";
         }},
        {"CodeView path running past its record",
         [](Editor& e) {
             const auto& codeView = e.File().CodeView();
             // With an empty path the single byte left by the edit below would be its terminator,
             // and the record would still be valid.
             if (!codeView || codeView->pdbPath.empty()) throw std::runtime_error("the DLL has no PDB path");
             const std::size_t entries = e.At(e.File().Directory(kDebugDirectory).rva);
             std::size_t entry = entries;
             while (e.Read<std::uint32_t>(entry + 12) != 2) entry += 28;
             // The record's fixed part, signature, GUID and age, takes 24 bytes. A size of 25
             // leaves one character of the path and no terminator.
             e.Write(entry + 16, std::uint32_t{25});
             return "CodeView PDB path is not terminated within its record";
         }},
        {"GUARD_CF without a load configuration",
         [](Editor& e) {
             e.SetDirectory(kLoadConfigDirectory, 0, 0);
             return "image is marked GUARD_CF but has no load configuration";
         }},
        {"load configuration larger than its directory",
         [=](Editor& e) {
             const std::uint32_t directory = e.File().Directory(kLoadConfigDirectory).size;
             e.Write(loadConfig(e), directory + 8);
             return "load configuration of " + std::to_string(directory + 8) +
                    " bytes does not fit its directory of " + std::to_string(directory) + " bytes";
         }},
        {"load configuration ending before the guard flags",
         [=](Editor& e) {
             // The guard function count occupies bytes 136 to 143, so a size of 144 ends just
             // where the guard flags begin.
             e.Write(loadConfig(e), std::uint32_t{144});
             return "load configuration of 144 bytes is too small for the guard fields that GUARD_CF needs";
         }},
        {"guard check pointer straddling the end of the image",
         [=](Editor& e) {
             // The pointer is 8 bytes wide, and from here only 4 of them are in the image.
             const std::uint64_t slot = va(e, e.File().SizeOfImage() - 4);
             e.Write(loadConfig(e) + 112, slot);
             return "guard check function pointer " + Hex(slot) + " is outside the image";
         }},
        {"guard dispatch pointer below the image",
         [=](Editor& e) {
             // The address is below the image base, so taking the base off without checking first
             // would wrap to a huge RVA.
             e.Write(loadConfig(e) + 120, std::uint64_t{0x1000});
             return "guard dispatch function pointer 0x1000 is outside the image";
         }},
        {"guard function table past the image",
         [=](Editor& e) {
             const std::uint64_t table = va(e, e.File().SizeOfImage());
             e.Write(loadConfig(e) + 128, table);
             return "guard function table of " + std::to_string(guardCount(e)) + " entries of 4 bytes at " +
                    Hex(table) + " is outside the image";
         }},
        {"guard function table past the headers' bytes",
         [=](Editor& e) {
             // Two bytes before the headers end, the first 4-byte entry already runs past what the
             // file supplies there, although the address itself is in the image.
             const std::uint64_t table = va(e, e.File().SizeOfHeaders() - 2);
             e.Write(loadConfig(e) + 128, table);
             return "guard function table of " + std::to_string(guardCount(e)) + " entries of 4 bytes at " +
                    Hex(table) + " is not in the file";
         }},
        {"guard function count larger than the image",
         [=](Editor& e) {
             // The count times 4 is exactly 2 to the power 32, which becomes 0 in 32-bit
             // arithmetic and would look like an empty table.
             e.Write(loadConfig(e) + 136, std::uint64_t{0x40000000});
             return "guard function table of 1073741824 entries of 4 bytes is larger than the image";
         }},
        {"guard function outside the image",
         [=](Editor& e) {
             const std::uint32_t table = e.File().LoadConfiguration()->guardFunctionTableRva;
             e.Write(e.At(table), e.File().SizeOfImage());
             return "guard function table entry " + Hex(e.File().SizeOfImage()) + " is outside the image";
         }},
        {"resource table reached twice",
         [=](Editor& e) {
             // Offset 20 holds where the root's single entry leads. High bit set with offset 0
             // sends it back to the root itself, so a walk that did not notice would not end.
             resources([](Bytes& tree) { Put(tree, 20, 0x80000000u); })(e);
             return "resource table at offset 0x0 is reached twice";
         }},
        {"resource entries past the directory",
         [=](Editor& e) {
             // Offset 14 counts the root's numbered entries. A hundred of them need 800 bytes, and
             // the whole tree has 96.
             resources([](Bytes& tree) { Put(tree, 14, std::uint16_t{100}); })(e);
             return "entries of resource table at offset 0x0 run past the resource directory";
         }},
        {"resource data outside the file",
         [=](Editor& e) {
             // With a single language the data entry starts at 64 + 8 = 72, and its first field is
             // the data's RVA.
             resources([](Bytes& tree) { Put(tree, 72, 0xFFFFFF00u); })(e);
             return "resource data at 0xFFFFFF00 (8 bytes) is not in the file";
         }},
        {"another machine's image",
         [](Editor& e) {
             e.Write(e.fileHeader, kOtherMachine);
             return "image is for machine " + Hex(kOtherMachine) + ", this host is " + Hex(kHostMachine);
         }},
        {"not a DLL",
         [](Editor& e) {
             e.Write(e.fileHeader + 18, static_cast<std::uint16_t>(e.File().Characteristics() & ~kFileDll));
             return "image is not marked as a DLL";
         }},
        {"TLS directory",
         [](Editor& e) {
             e.SetDirectory(kTlsDirectory, e.File().Sections()[0].virtualAddress, 40);
             return "TLS callbacks are not supported";
         }},
        {"relocations stripped",
         [](Editor& e) {
             e.Write(e.fileHeader + 18,
                     static_cast<std::uint16_t>(e.File().Characteristics() | kFileRelocsStripped));
             return "relocations stripped";
         }},
        {"entry point in data",
         [](Editor& e) {
             // Takes the first section without the execute right, so the entry point is within the
             // image but not in code.
             const auto data =
                 std::find_if(e.File().Sections().begin(), e.File().Sections().end(),
                              [](const Section& s) { return !(s.characteristics & kSectionExecute); });
             e.Write(e.optional + 16, data->virtualAddress);
             return "entry point " + Hex(data->virtualAddress) + " is not in an executable section";
         }},
    };
}

TEST_F(PeLoader, RefusesEachKindOfDamageWithAMessageNamingIt) {
    for (const Damage& damage : Damages()) {
        SCOPED_TRACE(damage.what);
        // A fresh copy for each case keeps one damage from hiding behind another.
        Editor e(File());
        const std::string expected = damage.apply(e);
        const Bytes bytes = e.Copy();
        std::string error;
        // Some damage is found by the parser and some only by the loader, so both outcomes are
        // accepted as long as one of them refuses the image. The text is checked after the branch
        // in either case.
        if (const auto file = PeFile::Parse(bytes, &error)) {
            // All imports are bound, so the loader's refusal cannot come from a missing binding.
            const Bound bound = BindAll(*file);
            EXPECT_EQ(LoadedImage::Load(*file, bound.bindings, &error), nullptr) << "loaded all the same";
        } else {
            EXPECT_TRUE(error.starts_with("malformed image: ")) << error;
        }
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}

// This and the next test encode their own input and use no fixture, so they run without
// MERVAK_DLL.
TEST(VersionResource, ReadsTheFixedInfoStringTablesAndTranslations) {
    const Bytes bytes = Encode(GoodVersion());
    std::string error;
    const auto info = ParseVersionInfo(bytes, &error);
    ASSERT_TRUE(info) << error;
    ExpectGoodVersion(*info);
}

TEST(VersionResource, RefusesEachKindOfDamageWithinItsBounds) {
    struct Case {
        std::string what;
        std::function<Bytes()> make;
        std::string expected;
    };
    // Turns an edit of the block tree into a maker of bytes. Encode recomputes the lengths after
    // the edit, so the result is consistent except for what the edit changes or overrides.
    const auto edited = [](std::function<void(Block&)> edit) {
        return [=] {
            Block root = GoodVersion();
            edit(root);
            return Encode(root);
        };
    };
    const auto table = [](Block& root) -> Block& { return root.children[0].children[0]; };
    const std::vector<Case> cases = {
        {"cut short",
         [] {
             Bytes b = Encode(GoodVersion());
             // The root's stored length still counts the four bytes that are gone.
             b.resize(b.size() - 4);
             return b;
         },
         "VS_VERSIONINFO runs past its parent"},
        {"root shorter than its header",
         [] {
             Bytes b = Encode(GoodVersion());
             Put(b, 0, std::uint16_t{4});
             return b;
         },
         "VS_VERSIONINFO is shorter than its header"},
        {"a few bytes after the last child",
         [] {
             Bytes b = Encode(GoodVersion());
             // Adds 4 zero bytes behind the aligned end and raises the root's length to include
             // them. A header needs 6 bytes, so no further child fits.
             b.resize(AlignUp(static_cast<std::uint32_t>(b.size()), 4) + 4);
             Put(b, 0, static_cast<std::uint16_t>(b.size()));
             return b;
         },
         "VS_VERSION_INFO ends inside a child's header"},
        {"another root key", edited([](Block& r) { r.key = u"VS_VERSION_INFX"; }),
         "root key is \"VS_VERSION_INFX\""},
        {"fixed info of 48 bytes", edited([](Block& r) { r.value.resize(48); }),
         "VS_FIXEDFILEINFO is 48 bytes"},
        {"fixed info signature", edited([](Block& r) { r.value[0] ^= 1; }), "signature is not 0xFEEF04BD"},
        {"block of type 2", edited([&](Block& r) { table(r).children[1].type = 2; }), "has type 2"},
        {"child past its parent", edited([](Block& r) { r.children[0].length = 0x7FF0; }),
         "a child of VS_VERSION_INFO runs past its parent"},
        {"child shorter than its header", edited([&](Block& r) { table(r).children[0].length = 2; }),
         "a child of 040904B0 is shorter than its header"},
        {"key without its terminator", edited([&](Block& r) {
             // The value is cleared as well, because the empty text is itself two zero bytes,
             // which would directly follow the key and serve as its terminator.
             Block& string = table(r).children[3];
             string.keyTerminated = false;
             string.value.clear();
         }),
         "key of a string of table 040904B0 is not terminated"},
        {"value past its block", edited([&](Block& r) { table(r).children[2].valueLength = 200; }),
         "value of FileVersion runs past its block"},
        {"unpaired surrogate", edited([&](Block& r) { table(r).children[0].value = Text(u"x\xD800y"); }),
         "value of string CompanyName is not valid UTF-16"},
        {"translation of three words", edited([](Block& r) {
             // Each translation is a pair of words, 4 bytes, so 6 bytes leave a language without
             // its code page.
             r.children[1].children[0].value = Words({0x409, 1200, 0x407});
         }),
         "Translation is 6 bytes, not pairs of words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = c.make();
        std::string error;
        EXPECT_FALSE(ParseVersionInfo(bytes, &error));
        // The prefix shows that the parser refused the input through its own error path, and the
        // text checked next shows that it did so for the intended reason.
        EXPECT_TRUE(error.starts_with("malformed version resource: ")) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace mervak::pe
