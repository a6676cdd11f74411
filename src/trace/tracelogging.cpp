#include "trace/tracelogging.h"

#include <bit>
#include <cstring>

#include "trace/vectors.h"

namespace mervak::trace {
namespace {

constexpr std::uint8_t kChainBit = 0x80;
constexpr std::uint8_t kInTypeMask = 0x1F;
constexpr std::uint8_t kArrayMask = 0x60;
constexpr unsigned kTagBytes = 4;  // four 7-bit groups: a 28-bit tag

class Reader {
public:
    explicit Reader(Bytes bytes, std::size_t position = 0) : bytes_(bytes), position_(position) {}

    std::size_t Position() const { return position_; }
    bool U8(std::uint8_t& out) {
        if (position_ >= bytes_.size()) return false;
        out = bytes_[position_++];
        return true;
    }
    bool U16(std::uint16_t& out) {
        if (bytes_.size() - position_ < 2) return false;
        out = static_cast<std::uint16_t>(bytes_[position_] | bytes_[position_ + 1] << 8);
        position_ += 2;
        return true;
    }
    bool Take(std::size_t size, Bytes& out) {
        if (bytes_.size() - position_ < size) return false;
        out = bytes_.subspan(position_, size);
        position_ += size;
        return true;
    }
    // A tag chain: bytes up to and with the first whose high bit is clear.
    // The first four carry 7 bits each of the tag, high bits first; any
    // after them are reserved, and skipped.
    bool TagChain(std::uint32_t& tag) {
        tag = 0;
        std::uint8_t byte = kChainBit;
        for (unsigned i = 0; byte & kChainBit; ++i) {
            if (!U8(byte)) return false;
            if (i < kTagBytes) tag |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * (kTagBytes - 1 - i));
        }
        return true;
    }
    // A NUL-terminated UTF-8 name; out excludes the NUL. Names are short:
    // eight bytes at a time while eight remain, then byte by byte.
    bool Name(std::string_view& out) {
        std::size_t end = position_;
        for (; bytes_.size() - end >= 8; end += 8) {
            const std::uint64_t zeros = ZeroBytes(LoadU64(bytes_.data() + end));
            if (zeros != 0)
                return NameEndsAt(end + static_cast<std::size_t>(std::countr_zero(zeros)) / 8, out);
        }
        for (; end < bytes_.size(); ++end)
            if (bytes_[end] == 0) return NameEndsAt(end, out);
        return false;
    }

private:
    static std::uint64_t LoadU64(const std::uint8_t* bytes) {
        std::uint64_t value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    // The high bit of each zero byte; the lowest one set is exact (a
    // borrow can only mark bytes above a zero).
    static constexpr std::uint64_t ZeroBytes(std::uint64_t word) {
        return (word - 0x0101010101010101) & ~word & 0x8080808080808080;
    }
    bool NameEndsAt(std::size_t end, std::string_view& out) {
        out = std::string_view(reinterpret_cast<const char*>(bytes_.data() + position_), end - position_);
        position_ = end + 1;
        return true;
    }

    Bytes bytes_;
    std::size_t position_;
};

// A record that starts with its own u16 size, at the start of bytes: the
// record, size field included.
Error SizedRecord(Bytes bytes, Bytes& record) {
    if (bytes.size() < 2) return "malformed TraceLogging record: shorter than its size field";
    const std::size_t size = static_cast<std::size_t>(bytes[0] | bytes[1] << 8);
    if (size < 2) return "malformed TraceLogging record: size smaller than its size field";
    if (size > bytes.size()) return "malformed TraceLogging record: size exceeds its bytes";
    record = bytes.first(size);
    return nullptr;
}

// Such a record's bytes after its size.
Error SizedRecordBody(Bytes item, Bytes& body) {
    Bytes record;
    if (Error error = SizedRecord(item, record)) return error;
    body = record.subspan(2);
    return nullptr;
}

// Where the first NUL unit (a lane of Vector) lies in [begin, end), or end.
// Whole vectors first, two at a time (no NUL among them can be missed), the
// rest unit by unit; nothing at or past end is read.
template <typename Vector>
std::size_t FindNul(const std::uint8_t* data, std::size_t begin, std::size_t end) {
    constexpr std::size_t kUnitBytes = sizeof(Vector) / sizeof(Vector{}[0]) == 8 ? 2 : 1;
    std::size_t at = begin;
    while (end - at >= 2 * kVectorBytes && !AnyLane((LoadVector<Vector>(data + at) == 0) |
                                                    (LoadVector<Vector>(data + at + kVectorBytes) == 0)))
        at += 2 * kVectorBytes;
    for (; end - at >= kUnitBytes; at += kUnitBytes) {
        const bool nul = data[at] == 0 && (kUnitBytes == 1 || data[at + 1] == 0);
        if (nul) return at;
    }
    return end;
}

}  // namespace

Bytes ExtendedItem(const EventRecord& record, std::uint16_t extType, bool* found) {
    *found = false;
    if (record.extendedData == nullptr) return {};
    for (std::uint16_t i = 0; i < record.extendedDataCount; ++i) {
        const EventHeaderExtendedDataItem& item = record.extendedData[i];
        if (item.extType != extType) continue;
        if (item.dataPtr == 0) return {};
        *found = true;
        return Bytes(reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(item.dataPtr)),
                     item.dataSize);
    }
    return {};
}

bool UserData(const EventRecord& record, Bytes& out) {
    if (record.userData == nullptr) {
        out = {};
        return record.userDataLength == 0;
    }
    out = Bytes(static_cast<const std::uint8_t*>(record.userData), record.userDataLength);
    return true;
}

Error ReadEventSchema(Bytes item, EventSchema& out) {
    Bytes body;
    if (Error error = SizedRecordBody(item, body)) return error;
    Reader metadata(body);
    if (!metadata.TagChain(out.tags)) return "malformed TraceLogging metadata: tags run past its end";
    if (!metadata.Name(out.name)) return "malformed TraceLogging metadata: event name without its NUL";
    out.fields = body.subspan(metadata.Position());
    return nullptr;
}

Error SplitInlineMetadata(Bytes userData, InlineMetadata& out) {
    if (SizedRecord(userData, out.traits) != nullptr)
        return "malformed user data: provider traits' size exceeds it or is short";
    std::string_view name;
    if (ReadProviderName(out.traits, name) != nullptr)
        return "malformed user data: provider traits without their name";
    const Bytes rest = userData.subspan(out.traits.size());
    if (SizedRecord(rest, out.metadata) != nullptr)
        return "malformed user data: event metadata's size exceeds it or is short";
    out.payload = rest.subspan(out.metadata.size());
    return nullptr;
}

Error ReadProviderName(Bytes traits, std::string_view& name) {
    Bytes body;
    if (Error error = SizedRecordBody(traits, body)) return error;
    Reader reader(body);
    if (!reader.Name(name)) return "malformed provider traits: name without its NUL";
    return nullptr;
}

Error FieldReader::Next(FieldSchema& field) {
    constexpr Error kTruncated = "malformed TraceLogging metadata: field runs past its end";
    Reader metadata(fields_, position_);
    std::uint8_t inType = 0;
    if (!metadata.Name(field.name) || !metadata.U8(inType)) return kTruncated;
    field.inType = inType & kInTypeMask;
    field.arrayKind = inType & kArrayMask;
    field.hasOutType = (inType & kChainBit) != 0;
    field.outType = 0;
    field.hasTag = false;
    field.tag = 0;
    field.constantCount = 0;
    field.typeInfo = {};
    if (field.hasOutType) {
        std::uint8_t outType = 0;
        if (!metadata.U8(outType)) return kTruncated;
        field.outType = outType & static_cast<std::uint8_t>(~kChainBit);
        field.hasTag = (outType & kChainBit) != 0;
        if (field.hasTag && !metadata.TagChain(field.tag)) return kTruncated;
    }
    if (field.arrayKind == kArrayConstantCount && !metadata.U16(field.constantCount)) return kTruncated;
    std::uint16_t typeInfoSize = 0;
    if (field.arrayKind == kCustomField &&
        (!metadata.U16(typeInfoSize) || !metadata.Take(typeInfoSize, field.typeInfo)))
        return kTruncated;
    position_ = metadata.Position();
    return nullptr;
}

Error ReadStringValue(Bytes payload, std::uint8_t inType, std::size_t& offset, Bytes& value) {
    if (offset > payload.size()) return "malformed payload: value past its end";
    if (inType == kInTypeCountedString || inType == kInTypeCountedAnsiString) {
        Reader counted(payload, offset);
        std::uint16_t size = 0;
        if (!counted.U16(size) || !counted.Take(size, value)) return "malformed payload: count past its end";
        if (inType == kInTypeCountedString && size % 2 != 0)
            return "malformed payload: UTF-16 string of an odd byte count";
        offset = counted.Position();
        return nullptr;
    }
    const std::size_t unitBytes = inType == kInTypeUnicodeString ? 2 : 1;
    const std::size_t nul = unitBytes == 2 ? FindNul<U16x8>(payload.data(), offset, payload.size())
                                           : FindNul<U8x16>(payload.data(), offset, payload.size());
    if (nul == payload.size()) return "malformed payload: string without its NUL";
    value = payload.subspan(offset, nul - offset);
    offset = nul + unitBytes;
    return nullptr;
}

}  // namespace mervak::trace
