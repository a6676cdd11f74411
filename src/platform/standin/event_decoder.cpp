// Published TraceLogging encoding, as read here:
//   provider traits = u16 size, UTF-8 name NUL, (u16 size, u8 type, data)*
//   event metadata  = u16 size, tag byte+ (high bit: another follows),
//                     UTF-8 name NUL, field*
//   field           = UTF-8 name NUL, u8 inType
//                     [u8 outType  if inType & 0x80]
//                     [u32 tag     if outType & 0x80]
//                     [u16 count   if inType & 0x60 == 0x20 (constant-count array)]
//   Both sizes count from their own first byte. inType & 0x1F is the type;
//   1 is a NUL-terminated UTF-16 string, 2 a NUL-terminated 8-bit string.
#include "platform/standin/event_decoder.h"

#include <span>

namespace mervak::standin {
namespace {

constexpr std::uint8_t kChainFlag = 0x80;
constexpr std::uint8_t kInTypeMask = 0x1F;
constexpr std::uint8_t kArrayFlags = 0x60;
constexpr std::uint8_t kConstantCountArray = 0x20;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool AtEnd() const { return position_ == bytes_.size(); }
    bool U8(std::uint8_t& out) {
        if (position_ >= bytes_.size()) return false;
        out = bytes_[position_++];
        return true;
    }
    bool U16(std::uint16_t& out) {
        std::uint8_t low = 0, high = 0;
        if (!U8(low) || !U8(high)) return false;
        out = static_cast<std::uint16_t>(low | high << 8);
        return true;
    }
    bool U32(std::uint32_t& out) {
        std::uint16_t low = 0, high = 0;
        if (!U16(low) || !U16(high)) return false;
        out = low | static_cast<std::uint32_t>(high) << 16;
        return true;
    }
    bool String(std::string& out) {
        out.clear();
        for (std::uint8_t byte = 0;;) {
            if (!U8(byte)) return false;
            if (byte == 0) return true;
            out.push_back(static_cast<char>(byte));
        }
    }
    bool String16(std::u16string& out) {
        out.clear();
        for (std::uint16_t unit = 0;;) {
            if (!U16(unit)) return false;
            if (unit == 0) return true;
            out.push_back(static_cast<char16_t>(unit));
        }
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// The bytes of a record that starts with its own 16-bit size.
std::optional<std::span<const std::uint8_t>> SizedRecord(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 2) return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(bytes[0] | bytes[1] << 8);
    if (size < 2 || size > bytes.size()) return std::nullopt;
    return std::span<const std::uint8_t>(bytes).subspan(2, size - 2);
}

bool ReadField(Reader& metadata, DecodedField& field) {
    std::uint8_t inType = 0;
    if (!metadata.String(field.name) || !metadata.U8(inType)) return false;
    field.inType = inType & kInTypeMask;
    if (inType & kChainFlag) {
        std::uint8_t outType = 0;
        if (!metadata.U8(outType)) return false;
        field.outType = outType & static_cast<std::uint8_t>(~kChainFlag);
        if (outType & kChainFlag) {
            std::uint32_t tag = 0;
            if (!metadata.U32(tag)) return false;
            field.fieldTag = tag;
        }
    }
    const std::uint8_t arrayFlags = inType & kArrayFlags;
    if (arrayFlags == kConstantCountArray) {
        std::uint16_t count = 0;
        if (!metadata.U16(count)) return false;
    }
    field.supported =
        arrayFlags == 0 && (field.inType == kInTypeAnsiString || field.inType == kInTypeUnicodeString);
    return true;
}

// Reads values in field order; the first unsupported field ends it, since
// its size is unknown.
bool ReadValues(std::span<const std::uint8_t> userData, std::vector<DecodedField>& fields) {
    Reader payload(userData);
    for (DecodedField& field : fields) {
        if (!field.supported) {
            for (DecodedField* rest = &field; rest != fields.data() + fields.size(); ++rest)
                rest->supported = false;
            return true;
        }
        const bool read = field.inType == kInTypeAnsiString ? payload.String(field.ansiValue)
                                                            : payload.String16(field.unicodeValue);
        if (!read) return false;
    }
    return true;
}

}  // namespace

DecodeResult Decode(const ReceivedEvent& received) {
    if (!received.typedBlocks || received.eventMetadata.empty())
        return {std::nullopt, "no TraceLogging metadata (provider traits were never set)"};

    DecodedEvent event;
    event.level = received.descriptor.level;

    const std::vector<std::uint8_t>& traitsBytes =
        received.providerMetadata.empty() ? received.registeredTraits : received.providerMetadata;
    const auto traits = SizedRecord(traitsBytes);
    if (!traits) return {std::nullopt, "malformed provider traits: bad size"};
    Reader traitsReader(*traits);
    if (!traitsReader.String(event.providerName))
        return {std::nullopt, "malformed provider traits: unterminated name"};

    const auto metadataBytes = SizedRecord(received.eventMetadata);
    if (!metadataBytes) return {std::nullopt, "malformed event metadata: bad size"};
    Reader metadata(*metadataBytes);
    std::uint8_t tagByte = kChainFlag;
    for (unsigned shift = 0; tagByte & kChainFlag; shift += 7) {
        if (!metadata.U8(tagByte)) return {std::nullopt, "malformed event metadata: tags run past the end"};
        if (shift < 32) event.eventTags |= static_cast<std::uint32_t>(tagByte & 0x7F) << shift;
    }
    if (!metadata.String(event.eventName))
        return {std::nullopt, "malformed event metadata: unterminated event name"};
    while (!metadata.AtEnd()) {
        DecodedField field;
        if (!ReadField(metadata, field))
            return {std::nullopt, "malformed event metadata: field runs past the end"};
        event.fields.push_back(std::move(field));
    }
    if (!ReadValues(received.userData, event.fields))
        return {std::nullopt, "malformed payload: string without its NUL"};
    return {std::move(event), {}};
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    auto put = [&out](char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        const bool high = unit >= 0xD800 && unit < 0xDC00;
        const bool low = unit >= 0xDC00 && unit < 0xE000;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            put(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            put(high || low ? U'\uFFFD' : unit);
        }
    }
    return out;
}

std::string Describe(const DecodedEvent& event) {
    std::string line = "provider=\"" + event.providerName + "\" event=\"" + event.eventName +
                       "\" level=" + std::to_string(event.level);
    for (const DecodedField& field : event.fields) {
        line += " " + field.name;
        if (!field.supported)
            line += "=<unsupported in-type " + std::to_string(field.inType) + ">";
        else if (field.inType == kInTypeAnsiString)
            line += "(AnsiString)=\"" + field.ansiValue + "\"";
        else
            line += "(UnicodeString)=\"" + ToUtf8(field.unicodeValue) + "\"";
    }
    return line;
}

}  // namespace mervak::standin
