// Splits a Windows command line into arguments by the documented rules of
// the platform's C runtime, as a program that links none must do itself.
#pragma once

#include <cstddef>
#include <span>

namespace mervak::viewer {

// The program name (argument 0) runs to the first space or tab, or, when it
// starts with a quote, to the next quote; it has no escapes. Then each
// argument is separated by spaces or tabs, and:
//   - a quote starts or ends a quoted part, in which spaces and tabs are kept;
//   - inside a quoted part, two quotes give one literal quote;
//   - 2n backslashes before a quote give n backslashes, and the quote acts;
//     2n+1 give n backslashes and a literal quote;
//   - backslashes not before a quote are literal.
// Each argument is written NUL-terminated into `text`, and args[i] points
// at it. Returns the number of arguments, program name included, or
// kTooMany when args or text cannot hold them.
inline constexpr std::size_t kTooMany = static_cast<std::size_t>(-1);
std::size_t SplitCommandLine(const char16_t* commandLine, std::span<char16_t> text,
                             std::span<const char16_t*> args);

}  // namespace mervak::viewer
