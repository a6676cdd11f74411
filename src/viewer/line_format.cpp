#include "viewer/line_format.h"

#include <array>
#include <cstring>

#include "viewer/utf.h"
#include "viewer/vectors.h"

namespace mervak::viewer {
namespace {

constexpr std::size_t kLogTypeWidth = 9;  // "Exception"
constexpr std::size_t kIdWidth = 6;
// Code units (or UTF-8 bytes) per reservation: with the most a unit can
// become, a chunk always fits the least buffer.
constexpr std::size_t kChunkUnits = 128;
// Time, ids, level and the keys around them: the JSON prefix is the longest
// (97 bytes), and PutDecimal may fill 8 past it.
constexpr std::size_t kMaxPrefixBytes = 128;

constexpr std::uint64_t Min(std::uint64_t a, std::uint64_t b) {
    return a < b ? a : b;
}

constexpr bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

char* PutHex2(char* out, char32_t c, const char* digits) {
    *out++ = digits[c >> 4 & 0xF];
    *out++ = digits[c & 0xF];
    return out;
}

// Units outside printable ASCII (0x20 to 0x7E), which need more than
// their low byte.
inline U16x8 NotPrintableAscii(U16x8 units) {
    return units - 0x20 > 0x5E;
}
inline char* PutLowBytes(char* out, U16x8 units) {
    const U8x8 bytes = __builtin_convertvector(units, U8x8);
    std::memcpy(out, &bytes, sizeof bytes);
    return out + sizeof bytes;
}

struct TextEscape {
    static constexpr std::size_t kMaxBytesPerUnit = 4;  // \xHH
    static constexpr bool Plain(char32_t c) { return c >= 0x20 && c < 0x7F; }
    static bool Plain(U16x8 first, U16x8 second) {
        return !AnyLane(NotPrintableAscii(first) | NotPrintableAscii(second));
    }
    static char* Put(char* out, char32_t c) {
        if (!IsControl(c) || c == '\t') return PutUtf8(out, c);
        *out++ = '\\';
        *out++ = 'x';
        return PutHex2(out, c, "0123456789ABCDEF");
    }
};

struct JsonEscape {
    static constexpr std::size_t kMaxBytesPerUnit = 6;  // \u00XX
    static constexpr bool Plain(char32_t c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }
    static U16x8 NotPlain(U16x8 units) { return NotPrintableAscii(units) | (units == '"') | (units == '\\'); }
    static bool Plain(U16x8 first, U16x8 second) { return !AnyLane(NotPlain(first) | NotPlain(second)); }
    static char* Put(char* out, char32_t c) {
        char shortForm = 0;
        switch (c) {
            case '"':
                shortForm = '"';
                break;
            case '\\':
                shortForm = '\\';
                break;
            case '\b':
                shortForm = 'b';
                break;
            case '\f':
                shortForm = 'f';
                break;
            case '\n':
                shortForm = 'n';
                break;
            case '\r':
                shortForm = 'r';
                break;
            case '\t':
                shortForm = 't';
                break;
            default:
                if (!IsControl(c)) return PutUtf8(out, c);
                for (char part : {'\\', 'u', '0', '0'}) *out++ = part;
                return PutHex2(out, c, "0123456789abcdef");
        }
        *out++ = '\\';
        *out++ = shortForm;
        return out;
    }
};

// count little-endian UTF-16 units, escaped.
template <typename Escape>
void AppendUtf16(OutputBuffer& out, const std::uint8_t* units, std::size_t count) {
    static_assert(kChunkUnits * Escape::kMaxBytesPerUnit <= OutputBuffer::kMinCapacity);
    for (std::size_t i = 0; i < count;) {
        const std::size_t chunkEnd = i + Min(count - i, kChunkUnits);
        // A pair that starts at the chunk's last unit runs one past it, into
        // room its second unit leaves unused.
        char* p = out.Reserve((chunkEnd - i) * Escape::kMaxBytesPerUnit);
        if (p == nullptr) return;
        while (i < chunkEnd) {
            // Printable ASCII sixteen units at a time: the common message.
            if (chunkEnd - i >= 16) {
                const U16x8 first = LoadVector<U16x8>(units + 2 * i);
                const U16x8 second = LoadVector<U16x8>(units + 2 * i + kVectorBytes);
                if (Escape::Plain(first, second)) {
                    p = PutLowBytes(PutLowBytes(p, first), second);
                    i += 16;
                    continue;
                }
            }
            p = Escape::Put(p, NextUtf16(units, count, i));
        }
        out.Commit(p);
    }
}

// The characters (not bytes) of UTF-8 output.
std::size_t Characters(const char* begin, const char* end) {
    std::size_t count = 0;
    for (; begin != end; ++begin) count += (*begin & 0xC0) != 0x80;
    return count;
}

// text[i, end) escaped at out, moving i to end (or just past it, for a
// character that starts before it); adds the characters written, each
// escape's too, to *written.
template <typename Escape>
char* PutEscapedUtf8(char* out, std::string_view text, std::size_t& i, std::size_t end,
                     std::size_t& written) {
    while (i < end) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (Escape::Plain(byte)) {
            *out++ = static_cast<char>(byte);
            ++i;
            ++written;
            continue;
        }
        char* const before = out;
        out = Escape::Put(out, NextUtf8(text, i));
        written += Characters(before, out);
    }
    return out;
}

// UTF-8 text, escaped; returns the characters written.
template <typename Escape>
std::size_t AppendUtf8(OutputBuffer& out, std::string_view text) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t chunkEnd = i + Min(text.size() - i, kChunkUnits);
        char* p = out.Reserve((chunkEnd - i) * Escape::kMaxBytesPerUnit);
        if (p == nullptr) return written;
        out.Commit(PutEscapedUtf8<Escape>(p, text, i, chunkEnd, written));
    }
    return written;
}

template <typename Escape>
void AppendMessage(OutputBuffer& out, const MervakEvent& event, const AnsiCodePage& ansi) {
    if (event.encoding == MessageEncoding::Utf16) {
        AppendUtf16<Escape>(out, event.message.data(), event.message.size() / 2);
        return;
    }
    if (event.message.empty()) return;
    const std::u16string_view text = ansi.toUtf16(ansi.context, event.message);
    AppendUtf16<Escape>(out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// "00" to "99", so that digits go two at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();
static_assert(kDigitPairs[0] == '0' && kDigitPairs[85] == '2' && kDigitPairs[199] == '9');

// Two decimal digits; a value past 99 shows as 99.
char* Put2(char* out, std::uint64_t value) {
    const std::uint64_t pair = 2 * Min(value, 99);
    out[0] = kDigitPairs[pair];
    out[1] = kDigitPairs[pair + 1];
    return out + 2;
}

constexpr std::array<std::uint64_t, 19> kPowersOfTen = [] {
    std::array<std::uint64_t, 19> powers{};
    std::uint64_t power = 10;
    for (std::uint64_t& entry : powers) entry = power, power *= 10;
    return powers;
}();

// value in decimal, right-aligned in at least `width` (at most
// kMaxDecimalWidth) columns of fill. The fill is stored whole and the digits
// over its end, so that no loop of variable length writes it; the bytes it
// may leave past the end are inside the reservation, and never committed
// unless written again.
constexpr std::size_t kMaxDecimalWidth = 8;
char* PutDecimal(char* out, std::uint64_t value, std::size_t width, char fill) {
    std::size_t digits = 1;
    while (digits <= kPowersOfTen.size() && value >= kPowersOfTen[digits - 1]) ++digits;
    for (std::size_t i = 0; i < kMaxDecimalWidth; ++i) out[i] = fill;
    char* const end = out + (digits > width ? digits : width);
    char* p = end;
    for (; value >= 100; value /= 100) p = Put2(p - 2, value % 100) - 2;
    if (value >= 10)
        Put2(p - 2, value);
    else
        p[-1] = static_cast<char>('0' + value);
    return end;
}

// The low `count` decimal digits of value.
char* PutDigits(char* out, std::uint32_t value, std::size_t count) {
    for (std::size_t i = count; i != 0; --i, value /= 10) out[i - 1] = static_cast<char>('0' + value % 10);
    return out + count;
}

// YYYY-MM-DD<between>HH:MM:SS (a year past 9999 in all its digits)
char* PutDateTime(char* out, const CivilTime& time, char between) {
    if (time.year < 10000)
        out = Put2(Put2(out, time.year / 100u), time.year % 100u);
    else
        out = PutDecimal(out, time.year, 0, '0');
    *out++ = '-';
    out = Put2(out, time.month);
    *out++ = '-';
    out = Put2(out, time.day);
    *out++ = between;
    out = Put2(out, time.hour);
    *out++ = ':';
    out = Put2(out, time.minute);
    *out++ = ':';
    return Put2(out, time.second);
}

char* PutText(char* out, std::string_view text) {
    for (char c : text) *out++ = c;
    return out;
}

void Put(OutputBuffer& out, std::string_view text) {
    if (char* p = out.Reserve(text.size())) out.Commit(PutText(p, text));
}

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsPerDay = 86400;
// Days from 0000-03-01 (where the civil calendar's 400-year cycle starts,
// with leap days last) to 1601-01-01.
constexpr std::int64_t kDaysToFileTimeEpoch = 584694;

}  // namespace

bool OutputBuffer::Flush() {
    if (closed_) return false;
    if (position_ != 0 && !sink_(context_, storage_.data(), position_)) closed_ = true;
    position_ = 0;
    return !closed_;
}

char* OutputBuffer::Reserve(std::size_t size) {
    if (closed_ || size > storage_.size()) return nullptr;
    if (storage_.size() - position_ < size && !Flush()) return nullptr;
    return storage_.data() + position_;
}

void OutputBuffer::Append(std::string_view text) {
    while (!text.empty()) {
        const std::size_t part = Min(text.size(), kMinCapacity);
        Put(*this, text.substr(0, part));
        text.remove_prefix(part);
    }
}

void OutputBuffer::AppendDecimal(std::uint64_t value) {
    if (char* p = Reserve(20)) Commit(PutDecimal(p, value, 0, ' '));
}

UtcTime UtcTimeOf(std::int64_t fileTime) {
    const std::int64_t ticks = fileTime < 0 ? 0 : fileTime;
    const std::int64_t seconds = ticks / kTicksPerSecond;
    const std::int64_t secondOfDay = seconds % kSecondsPerDay;
    // The civil date of a day count, in the proleptic Gregorian calendar
    // with years starting in March, so that the leap day ends the year.
    const std::int64_t days = seconds / kSecondsPerDay + kDaysToFileTimeEpoch;
    const std::int64_t era = days / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;

    UtcTime utc;
    utc.time.year = static_cast<std::uint16_t>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    utc.time.month = static_cast<std::uint16_t>(month);
    utc.time.day = static_cast<std::uint16_t>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    utc.time.hour = static_cast<std::uint16_t>(secondOfDay / 3600);
    utc.time.minute = static_cast<std::uint16_t>(secondOfDay / 60 % 60);
    utc.time.second = static_cast<std::uint16_t>(secondOfDay % 60);
    utc.ticks = static_cast<std::uint32_t>(ticks % kTicksPerSecond);
    utc.time.millisecond = static_cast<std::uint16_t>(utc.ticks / 10000);
    return utc;
}

void AppendTextLine(OutputBuffer& out, const MervakEvent& event, const CivilTime& localTime,
                    const AnsiCodePage& ansi) {
    // A log type is short: it and its padding go in the prefix's reservation.
    constexpr std::size_t kShortLogType = 16;
    constexpr std::size_t kPrefixAndLogType =
        kMaxPrefixBytes + kShortLogType * TextEscape::kMaxBytesPerUnit + kLogTypeWidth + 1;
    static_assert(kPrefixAndLogType <= OutputBuffer::kMinCapacity);
    char* p = out.Reserve(kPrefixAndLogType);
    if (p == nullptr) return;
    p = PutDateTime(p, localTime, ' ');
    *p++ = '.';
    *p++ = static_cast<char>('0' + Min(localTime.millisecond / 100u, 9));
    p = Put2(p, localTime.millisecond % 100u);
    *p++ = ' ';
    p = PutDecimal(p, event.processId, kIdWidth, ' ');
    *p++ = ' ';
    p = PutDecimal(p, event.threadId, kIdWidth, ' ');
    *p++ = ' ';

    std::size_t shown = 0;
    if (event.logType.size() <= kShortLogType) {
        std::size_t i = 0;
        p = PutEscapedUtf8<TextEscape>(p, event.logType, i, event.logType.size(), shown);
    } else {
        out.Commit(p);
        shown = AppendUtf8<TextEscape>(out, event.logType);
        if ((p = out.Reserve(kLogTypeWidth + 1)) == nullptr) return;
    }
    for (std::size_t i = 0; i < kLogTypeWidth + 1; ++i) p[i] = ' ';
    out.Commit(p + (shown < kLogTypeWidth ? kLogTypeWidth - shown : 0) + 1);

    AppendMessage<TextEscape>(out, event, ansi);
    Put(out, "\n");
}

void AppendJsonLine(OutputBuffer& out, const MervakEvent& event, const AnsiCodePage& ansi) {
    const UtcTime utc = UtcTimeOf(event.timeStamp);
    char* p = out.Reserve(kMaxPrefixBytes);
    if (p == nullptr) return;
    p = PutText(p, "{\"time\":\"");
    p = PutDateTime(p, utc.time, 'T');
    *p++ = '.';
    p = PutDigits(p, utc.ticks, 7);
    p = PutText(p, "Z\",\"pid\":");
    p = PutDecimal(p, event.processId, 0, ' ');
    p = PutText(p, ",\"tid\":");
    p = PutDecimal(p, event.threadId, 0, ' ');
    p = PutText(p, ",\"level\":");
    p = PutDecimal(p, event.level, 0, ' ');
    p = PutText(p, ",\"logType\":\"");
    out.Commit(p);

    AppendUtf8<JsonEscape>(out, event.logType);
    Put(out, "\",\"message\":\"");
    AppendMessage<JsonEscape>(out, event, ansi);
    Put(out, event.encoding == MessageEncoding::Utf16 ? "\",\"encoding\":\"utf-16\"}\n"
                                                      : "\",\"encoding\":\"ansi\"}\n");
}

}  // namespace mervak::viewer
