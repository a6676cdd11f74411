// The spdlog sink, built as C++17, writing through the library (the Linux
// one, or the shipped x64 DLL under Wine): what a stand-in session receives
// for each level, pattern and kind of text.
#include <gtest/gtest.h>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mervak/spdlog_sink.h"
#include "module/standin_events.h"
#include "platform/standin/trace_facility.h"
#include "support/format_bytes.h"

namespace {

using mervak::test::Bytes;

struct Received {
    std::uint32_t level;
    std::string field;
    Bytes payload;  // the UTF-16 code units as written, with their NUL
    bool operator==(const Received& other) const {
        return level == other.level && field == other.field && payload == other.payload;
    }
};

void PrintTo(const Received& r, std::ostream* out) {
    *out << "{level " << r.level << " " << r.field << " payload";
    for (std::uint8_t byte : r.payload) *out << " " << std::hex << static_cast<int>(byte) << std::dec;
    *out << "}";
}

// Little-endian bytes of UTF-16 code units, with the NUL the export writes.
Bytes Utf16Payload(std::u16string_view units) {
    Bytes bytes;
    for (char16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

Received Expected(TraceLoggerLogType type, std::u16string_view units) {
    return {static_cast<std::uint32_t>(type), mervak::test::kLogTypeNames[type], Utf16Payload(units)};
}

// A session that enables the provider at a level (0: every level) while it lives.
class Session {
public:
    explicit Session(std::uint8_t level = 0) { session_.EnableProvider(mervak::test::kMervakGuid, level); }

    std::vector<Received> Take() {
        std::vector<Received> taken;
        for (const mervak::standin::ReceivedEvent& received : session_.TakeEvents()) {
            const mervak::trace::DecodeResult decoded = mervak::standin::Decode(received);
            EXPECT_TRUE(decoded.event.has_value()) << decoded.error;
            if (!decoded.event || decoded.event->fields.size() != 1) {
                ADD_FAILURE() << "not one event of one field";
                continue;
            }
            EXPECT_EQ(decoded.event->fields[0].inType, mervak::trace::kInTypeUnicodeString);
            taken.push_back({received.descriptor.level, decoded.event->fields[0].name, received.userData});
        }
        return taken;
    }

private:
    mervak::standin::Session session_;
};

template <typename Sink>
spdlog::logger LoggerWith(std::shared_ptr<Sink> sink, const std::string& pattern = "%v") {
    sink->set_pattern(pattern);
    spdlog::logger logger("test", std::move(sink));
    logger.set_level(spdlog::level::trace);
    return logger;
}

// The bridges' shared table, without its rows of records that carry an
// exception: spdlog's carry none.
struct LevelRow {
    std::string severity;
    TraceLoggerLogType logType;
};

std::vector<LevelRow> LevelRowsWithoutExceptions() {
    std::ifstream table(MERVAK_LEVELS_TABLE);
    EXPECT_TRUE(table) << "cannot read " << MERVAK_LEVELS_TABLE;
    std::vector<LevelRow> rows;
    std::string line;
    while (std::getline(table, line)) {
        if (line.rfind("# library\t", 0) == 0) break;  // each library's own levels follow
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string severity, exception;
        int logType = -1;
        fields >> severity >> exception >> logType;
        if (exception == "no") rows.push_back({severity, static_cast<TraceLoggerLogType>(logType)});
    }
    return rows;
}

const std::map<std::string, spdlog::level::level_enum> kSpdlogLevels = {
    {"critical", spdlog::level::critical}, {"error", spdlog::level::err},   {"warning", spdlog::level::warn},
    {"information", spdlog::level::info},  {"debug", spdlog::level::debug}, {"trace", spdlog::level::trace},
};

template <typename Sink>
void ExpectEveryLevelOfTheTable() {
    Session session;
    spdlog::logger logger = LoggerWith(std::make_shared<Sink>());
    const std::vector<LevelRow> rows = LevelRowsWithoutExceptions();
    ASSERT_EQ(rows.size(), kSpdlogLevels.size()) << "a severity of the table has no spdlog level here";
    std::vector<Received> expected;
    for (const LevelRow& row : rows) {
        logger.log(kSpdlogLevels.at(row.severity), row.severity);
        expected.push_back(Expected(row.logType, std::u16string(row.severity.begin(), row.severity.end())));
    }
    logger.log(spdlog::level::off, "off is no level to write at");
    EXPECT_EQ(session.Take(), expected);
}

TEST(SpdlogSink, EveryLevelOfTheTableMt) {
    ExpectEveryLevelOfTheTable<mervak::spdlog_sink_mt>();
}

TEST(SpdlogSink, EveryLevelOfTheTableSt) {
    ExpectEveryLevelOfTheTable<mervak::spdlog_sink_st>();
}

struct TextCase {
    const char* name;
    std::string utf8;
    std::u16string units;
};

const TextCase kTextCases[] = {
    {"empty", "", u""},
    {"ASCII", "plain text", u"plain text"},
    {"non-ASCII", "na\xC3\xAFve caf\xC3\xA9 \xE2\x82\xAC", u"na\u00EFve caf\u00E9 \u20AC"},
    {"non-BMP", "\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E \xF4\x8F\xBF\xBF", u"\U0001F600 \U0001D11E \U0010FFFF"},
    {"stray continuation bytes",
     "a\x80\xBF"
     "b",
     u"a\uFFFD\uFFFDb"},
    {"bytes that never lead", "\xC0\xC1\xF5\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"overlong", "\xC0\xAF \xE0\x80\xAF \xF0\x80\x80\xAF",
     u"\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD\uFFFD"},
    {"surrogate", "\xED\xA0\x80\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"truncated, then text", "\xE2\x82x\xF0\x9F\x98y", u"\uFFFDx\uFFFDy"},
    {"truncated at the end", "end \xF0\x9F\x98", u"end \uFFFD"},
    {"lone lead at the end", "end \xC3", u"end \uFFFD"},
    {"ends at its first NUL", std::string("before\0after", 12), u"before"},
};

TEST(SpdlogSink, TextArrivesAsUtf16WithIllFormedSequencesReplaced) {
    Session session;
    spdlog::logger logger = LoggerWith(std::make_shared<mervak::spdlog_sink_mt>());
    for (const TextCase& text : kTextCases) {
        SCOPED_TRACE(text.name);
        logger.info(spdlog::string_view_t(text.utf8.data(), text.utf8.size()));
        EXPECT_EQ(session.Take(), std::vector<Received>{Expected(TRACELOGGER_INFO, text.units)});
    }
}

// The conversion reads nothing past the text's last byte: each case from a
// heap block of exactly its size, which AddressSanitizer guards.
TEST(SpdlogSink, ConversionReadsOnlyTheTextsOwnBytes) {
    for (const TextCase& text : kTextCases) {
        SCOPED_TRACE(text.name);
        const auto exact = std::make_unique<char[]>(text.utf8.size());
        std::copy(text.utf8.begin(), text.utf8.end(), exact.get());
        mervak::detail::utf16_string converted;
        mervak::detail::append_utf16({exact.get(), text.utf8.size()}, converted);
        // Past a NUL the conversion goes on; the export is what stops there.
        const std::u16string expected =
            text.utf8.find('\0') == std::string::npos ? text.units : std::u16string(u"before\0after", 12);
        EXPECT_EQ(std::u16string(converted.begin(), converted.end()), expected);
    }
}

TEST(SpdlogSink, ThePatternShapesTheTextWithoutItsEndOfLine) {
    struct Case {
        const char* pattern;
        const char* eol;
        const char* message;
        std::u16string written;
    };
    const Case cases[] = {
        {"[%l] %n: %v", "\n", "disk almost full", u"[warning] test: disk almost full"},
        {"%v", "\r\n", "Windows' end of line", u"Windows' end of line"},
        {"%v", "\n", "its own newline stays\n", u"its own newline stays\n"},
        {"%v", "\n", "", u""},
        {"%v|", "", "no end of line", u"no end of line|"},
    };
    Session session;
    auto sink = std::make_shared<mervak::spdlog_sink_st>();
    spdlog::logger logger = LoggerWith(sink);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + std::string(" ") + c.message);
        sink->set_formatter(
            std::make_unique<spdlog::pattern_formatter>(c.pattern, spdlog::pattern_time_type::local, c.eol));
        logger.warn(c.message);
        EXPECT_EQ(session.Take(), std::vector<Received>{Expected(TRACELOGGER_INFO, c.written)});
    }
    // set_pattern, as spdlog::set_pattern calls it, ends lines with the default end of line.
    logger.set_pattern("<%v>");
    logger.error("set_pattern");
    EXPECT_EQ(session.Take(), std::vector<Received>{Expected(TRACELOGGER_CRITICAL, u"<set_pattern>")});
}

TEST(SpdlogSink, AFunctionGivenToTheConstructorChoosesTheLogType) {
    Session session;
    auto sink = std::make_shared<mervak::spdlog_sink_mt>(
        [](const spdlog::details::log_msg& msg) -> std::optional<TraceLoggerLogType> {
            if (msg.logger_name == "audit") return TRACELOGGER_ALWAYS;
            if (msg.logger_name == "muted") return std::nullopt;
            return mervak::spdlog_log_type(msg.level);
        });
    sink->set_pattern("%n %v");
    spdlog::logger audit("audit", sink), muted("muted", sink), other("other", sink);
    audit.set_level(spdlog::level::trace);
    audit.debug("kept");
    muted.critical("dropped");
    other.critical("by the table");
    EXPECT_EQ(session.Take(), (std::vector<Received>{Expected(TRACELOGGER_ALWAYS, u"audit kept"),
                                                     Expected(TRACELOGGER_CRITICAL, u"other by the table")}));
}

// One sink shared by threads: each message is converted in the sink's one
// buffer, under its mutex, and must arrive whole.
TEST(SpdlogSink, MtSinkSharedByThreadsWritesEachMessageWhole) {
    constexpr int kThreads = 8, kMessages = 200;
    Session session;
    auto sink = std::make_shared<mervak::spdlog_sink_mt>();
    sink->set_pattern("%v");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([sink, t] {
            spdlog::logger logger("thread", sink);
            for (int m = 0; m < kMessages; ++m)
                logger.info("{}:{}", t,
                            std::string(static_cast<std::size_t>(m % 37), static_cast<char>('a' + t)));
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::map<std::string, int> counts;
    for (const Received& r : session.Take()) {
        std::string text;
        for (std::size_t i = 0; i + 2 < r.payload.size(); i += 2)
            text.push_back(static_cast<char>(r.payload[i]));
        ++counts[text];
    }
    std::map<std::string, int> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int m = 0; m < kMessages; ++m)
            ++expected[std::to_string(t) + ":" +
                       std::string(static_cast<std::size_t>(m % 37), static_cast<char>('a' + t))];
    EXPECT_EQ(counts, expected);
}

}  // namespace

// A formatter that counts the messages it formats, and formats as "%v".
class CountingFormatter final : public spdlog::formatter {
public:
    explicit CountingFormatter(std::shared_ptr<int> formatted) : formatted_(std::move(formatted)) {}
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        ++*formatted_;
        dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
    }
    std::unique_ptr<spdlog::formatter> clone() const override {
        return std::make_unique<CountingFormatter>(formatted_);
    }

private:
    std::shared_ptr<int> formatted_;
};

TEST(SpdlogSink, NothingIsFormattedWhileNoSessionEnablesTheMessage) {
    auto formatted = std::make_shared<int>(0);
    auto sink = std::make_shared<mervak::spdlog_sink_mt>();
    sink->set_formatter(std::make_unique<CountingFormatter>(formatted));
    spdlog::logger logger("test", sink);
    logger.set_level(spdlog::level::trace);

    logger.critical("before any session");
    EXPECT_EQ(*formatted, 0);
    {
        Session session(TRACELOGGER_INFO);
        logger.debug("above the session's level");
        EXPECT_EQ(*formatted, 0);
        logger.warn("while a session listens");
        EXPECT_EQ(*formatted, 1);
        EXPECT_EQ(session.Take(),
                  (std::vector<Received>{Expected(TRACELOGGER_INFO, u"while a session listens")}));
    }
    logger.critical("after it stopped");
    EXPECT_EQ(*formatted, 1);
}
