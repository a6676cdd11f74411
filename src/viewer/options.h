// mervak-watch's options, from its arguments.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace mervak::viewer {

// --pid may be given this often; the viewer filters by the ids itself.
inline constexpr std::uint32_t kMaxPids = 64;

// The level a session admits when no --level is given: every log type, in
// the platform's own terms (an event passes when its level is at most the
// session's).
inline constexpr std::uint8_t kEveryLevel = 255;

struct Options {
    bool help = false;
    bool version = false;
    bool json = false;
    bool noColor = false;
    bool overwrite = false;  // --save may replace an existing file
    // ParseOptions gives kEveryLevel when no --level is given; zero here, so
    // that a static Options takes no room in the image.
    std::uint8_t level = 0;
    std::uint32_t pidCount = 0;
    std::uint32_t pids[kMaxPids] = {};
    const char16_t* savePath = nullptr;     // --save FILE
    const char16_t* capturePath = nullptr;  // FILE: read a capture instead of a live session
};

// Why the arguments were refused: a fixed sentence, and the argument it is
// about (null when none).
struct UsageError {
    std::string_view what;
    const char16_t* argument = nullptr;
};

struct ParsedOptions {
    Options options;
    UsageError error;  // error.what is empty when the arguments are good
};

// args: the arguments after the program name.
ParsedOptions ParseOptions(std::span<const char16_t* const> args);

}  // namespace mervak::viewer
