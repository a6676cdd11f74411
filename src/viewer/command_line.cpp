#include "viewer/command_line.h"

namespace mervak::viewer {
namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Appends to the caller's text buffer; remembers when it ran out.
class TextWriter {
public:
    explicit TextWriter(std::span<char16_t> text) : text_(text) {}
    void Put(char16_t c) {
        if (used_ < text_.size())
            text_[used_] = c;
        else
            overflow_ = true;
        ++used_;
    }
    const char16_t* Here() const { return used_ < text_.size() ? &text_[used_] : nullptr; }
    bool Overflowed() const { return overflow_; }

private:
    std::span<char16_t> text_;
    std::size_t used_ = 0;
    bool overflow_ = false;
};

const char16_t* SkipProgramName(const char16_t* p, TextWriter& out) {
    if (*p == u'"') {
        for (++p; *p != 0 && *p != u'"'; ++p) out.Put(*p);
        if (*p == u'"') ++p;
    } else {
        for (; *p != 0 && !IsBlank(*p); ++p) out.Put(*p);
    }
    out.Put(0);
    return p;
}

// One argument from p (not blank, not the end); returns where it ends.
const char16_t* ReadArgument(const char16_t* p, TextWriter& out) {
    bool quoted = false;
    while (*p != 0 && (quoted || !IsBlank(*p))) {
        if (*p == u'\\') {
            std::size_t backslashes = 0;
            for (; *p == u'\\'; ++p) ++backslashes;
            const bool beforeQuote = *p == u'"';
            for (std::size_t i = 0; i < (beforeQuote ? backslashes / 2 : backslashes); ++i) out.Put(u'\\');
            if (beforeQuote && backslashes % 2 == 1) {
                out.Put(u'"');
                ++p;
            }
        } else if (*p == u'"') {
            if (quoted && p[1] == u'"') {
                out.Put(u'"');
                p += 2;
            } else {
                quoted = !quoted;
                ++p;
            }
        } else {
            out.Put(*p++);
        }
    }
    out.Put(0);
    return p;
}

}  // namespace

std::size_t SplitCommandLine(const char16_t* commandLine, std::span<char16_t> text,
                             std::span<const char16_t*> args) {
    TextWriter out(text);
    std::size_t count = 0;
    const char16_t* p = commandLine;
    while (true) {
        if (count == args.size()) return kTooMany;
        args[count++] = out.Here();
        p = count == 1 ? SkipProgramName(p, out) : ReadArgument(p, out);
        while (IsBlank(*p)) ++p;
        if (*p == 0) break;
    }
    return out.Overflowed() ? kTooMany : count;
}

}  // namespace mervak::viewer
