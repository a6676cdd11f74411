// The stand-in's ANSI code page, for 8-bit messages on machines that have
// none: ISO 8859-1, where every byte is the code point of its value.
#pragma once

#include <string>
#include <string_view>

#include "viewer/line_format.h"

namespace mervak::standin {

class Latin1CodePage {
public:
    viewer::AnsiCodePage CodePage() { return {&ToUtf16, this}; }

private:
    static std::u16string_view ToUtf16(void* context, viewer::Bytes text) {
        std::u16string& units = static_cast<Latin1CodePage*>(context)->units_;
        units.assign(text.begin(), text.end());
        return units;
    }

    std::u16string units_;
};

}  // namespace mervak::standin
