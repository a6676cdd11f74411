#include "viewer/options.h"

#include <string_view>

#include "provider/catalogue.h"
#include "viewer/decimal.h"

namespace mervak::viewer {
namespace {

constexpr std::uint64_t kNotANumber = ~std::uint64_t{0};

// A decimal number up to max, digits only; kNotANumber when it is not one.
std::uint64_t ParseNumber(const char16_t* text, std::uint64_t max) {
    std::uint64_t value = 0;
    return ParseDecimal(text, max, &value) ? value : kNotANumber;
}

// name is letters only: a unit matches its letter in either case when the
// two agree with the case bit set, which no other unit does. Out of line:
// inlined for each name, it would be the largest part of the parser.
[[gnu::noinline]] bool EqualsIgnoringAsciiCase(std::u16string_view text, std::string_view name) {
    if (text.size() != name.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] | 0x20) != (static_cast<unsigned char>(name[i]) | 0x20)) return false;
    return true;
}

constexpr bool AllLetters(std::string_view name) {
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}
static_assert([] {
    for (std::string_view name : provider::kFieldNames)
        if (!AllLetters(name)) return false;
    return true;
}());

// A log type's field name, in any case, as its level; kNotANumber for none.
std::uint64_t LevelOfName(std::u16string_view text) {
    for (std::size_t level = 0; level < provider::kFieldNames.size(); ++level)
        if (EqualsIgnoringAsciiCase(text, provider::kFieldNames[level])) return level;
    return kNotANumber;
}

class Parser {
public:
    explicit Parser(std::span<const char16_t* const> args) : args_(args) { options().level = kEveryLevel; }

    ParsedOptions Parse() {
        while (next_ < args_.size() && result_.error.what.empty()) Take(args_[next_++]);
        if (result_.error.what.empty() && options().savePath != nullptr && options().capturePath != nullptr)
            Fail("--save writes a live session; it cannot be given with a capture FILE", nullptr);
        if (result_.error.what.empty() && options().overwrite && options().savePath == nullptr)
            Fail("--overwrite is for the file of --save, which is not given", nullptr);
        return result_;
    }

private:
    Options& options() { return result_.options; }

    void Fail(std::string_view what, const char16_t* argument) { result_.error = {what, argument}; }

    // The option's value: after its '=' when it has one (--level=3), else
    // the next argument; null (and the error) when there is none.
    const char16_t* Value(const char16_t* option) {
        if (inlineValue_ != nullptr) return inlineValue_;
        if (next_ < args_.size()) return args_[next_++];
        Fail("this option needs a value:", option);
        return nullptr;
    }

    // "--level=3" and the like: the option's name, with its value kept for
    // Value(). Any other argument is its own name.
    std::u16string_view SplitInlineValue(const char16_t* arg) {
        const std::u16string_view whole(arg);
        inlineValue_ = nullptr;
        const std::size_t equals = whole.find(u'=');
        if (!whole.starts_with(u"--") || equals == std::u16string_view::npos) return whole;
        inlineValue_ = arg + equals + 1;
        return whole.substr(0, equals);
    }

    // An option without a value: "--json=1" is none of them.
    bool IsFlag(std::u16string_view name, std::u16string_view flag) const {
        return inlineValue_ == nullptr && name == flag;
    }

    void Take(const char16_t* arg) {
        const std::u16string_view name = SplitInlineValue(arg);
        if (IsFlag(name, u"--help") || name == u"-h" || name == u"-?" || name == u"/?") {
            options().help = true;
        } else if (IsFlag(name, u"--version")) {
            options().version = true;
        } else if (IsFlag(name, u"--json")) {
            options().json = true;
        } else if (IsFlag(name, u"--no-color")) {
            options().noColor = true;
        } else if (IsFlag(name, u"--overwrite")) {
            options().overwrite = true;
        } else if (name == u"--level") {
            TakeLevel(Value(arg));
        } else if (name == u"--pid") {
            TakePid(Value(arg));
        } else if (name == u"--save") {
            if (const char16_t* path = Value(arg)) options().savePath = path;
        } else if (name.size() > 1 && name[0] == u'-') {
            Fail("unknown option", arg);
        } else if (options().capturePath != nullptr) {
            Fail("only one capture FILE may be given; this is another:", arg);
        } else {
            options().capturePath = arg;
        }
    }

    void TakeLevel(const char16_t* value) {
        if (value == nullptr) return;
        std::uint64_t level = ParseNumber(value, 255);
        if (level == kNotANumber) level = LevelOfName(value);
        if (level == kNotANumber)
            return Fail("--level takes a log type's name or a level from 0 to 255, not", value);
        options().level = static_cast<std::uint8_t>(level);
    }

    void TakePid(const char16_t* value) {
        if (value == nullptr) return;
        const std::uint64_t pid = ParseNumber(value, 0xFFFFFFFF);
        if (pid == 0 || pid == kNotANumber)
            return Fail("--pid takes a process id from 1 to 4294967295, not", value);
        if (options().pidCount == kMaxPids)
            return Fail("--pid may be given at most 64 times; this is one more:", value);
        options().pids[options().pidCount++] = static_cast<std::uint32_t>(pid);
    }

    std::span<const char16_t* const> args_;
    std::size_t next_ = 0;
    const char16_t* inlineValue_ = nullptr;  // of the argument being taken
    ParsedOptions result_;
};

}  // namespace

ParsedOptions ParseOptions(std::span<const char16_t* const> args) {
    return Parser(args).Parse();
}

}  // namespace mervak::viewer
