// Splitting the command line as the platform's C runtime documents it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/command_line.h"

namespace mervak::viewer {
namespace {

std::vector<std::u16string> Split(const char16_t* line) {
    char16_t text[256];
    const char16_t* args[16];
    const std::size_t count = SplitCommandLine(line, text, args);
    if (count == kTooMany) return {u"<too many>"};
    return {args, args + count};
}

TEST(CommandLine, SplitsByTheDocumentedRules) {
    struct Row {
        const char16_t* line;
        std::vector<std::u16string> args;
    };
    const Row rows[] = {
        {u"w.exe", {u"w.exe"}},
        {u"", {u""}},
        {u"w.exe  --json\t--level  3 ", {u"w.exe", u"--json", u"--level", u"3"}},
        // The program name: to the next quote, backslashes and all.
        {u"\"C:\\Program Files\\w.exe\" a", {u"C:\\Program Files\\w.exe", u"a"}},
        {u"C:\\tools\\w.exe\\ a", {u"C:\\tools\\w.exe\\", u"a"}},
        {u"\"w.exe\"next", {u"w.exe", u"next"}},
        // The runtime's own table of examples.
        {u"w \"a b c\" d e", {u"w", u"a b c", u"d", u"e"}},
        {u"w \"ab\\\"c\" \"\\\\\" d", {u"w", u"ab\"c", u"\\", u"d"}},
        {u"w a\\\\\\d\"e f\"g h", {u"w", u"a\\\\\\de fg", u"h"}},
        {u"w a\\\\\\\"b c d", {u"w", u"a\\\"b", u"c", u"d"}},
        {u"w a\\\\\\\\\"b c\" d e", {u"w", u"a\\\\b c", u"d", u"e"}},
        {u"w a\"b\"\" c d", {u"w", u"ab\" c d"}},
        // An empty quoted argument is an argument.
        {u"w \"\" x", {u"w", u"", u"x"}},
        {u"w --save \"C:\\My Traces\\a.etl\"", {u"w", u"--save", u"C:\\My Traces\\a.etl"}},
        // A quote left open runs to the end.
        {u"w \"open to the end", {u"w", u"open to the end"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.line, row.line + std::char_traits<char16_t>::length(row.line)));
        EXPECT_EQ(Split(row.line), row.args);
    }
}

TEST(CommandLine, SaysWhenTheStorageCannotHoldTheArguments) {
    char16_t text[8];
    const char16_t* args[3];
    EXPECT_EQ(SplitCommandLine(u"w a b", text, args), 3u);
    EXPECT_EQ(SplitCommandLine(u"w a b c", text, args), kTooMany);     // a fourth argument
    EXPECT_EQ(SplitCommandLine(u"w abcdefgh", text, args), kTooMany);  // more text than fits
}

}  // namespace
}  // namespace mervak::viewer
