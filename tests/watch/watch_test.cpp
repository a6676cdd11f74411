// mervak-watch's behaviour on the stand-in trace facility: the library
// writes, a session of the viewer's own receives, the stand-in hands its
// buffers over when the test says, and the viewer's output, session calls
// and exit codes are checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "MervakLogLib.h"
#include "platform/standin/standin_consumer.h"
#include "platform/utf8_string.h"
#include "provider/catalogue.h"
#include "support/format_bytes.h"
#include "support/watch_lines.h"
#include "viewer/watch.h"

namespace mervak::viewer {
namespace {

namespace consumer = standin::consumer;
using platform::ConsoleEnd;
using platform::Guid;
using platform::Stream;
using standin::ReceivedEvent;

constexpr Guid kMervak = test::kMervakGuid;
constexpr Guid kOtherProvider = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

std::u16string U16(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}
std::uint32_t OwnPid() {
    return static_cast<std::uint32_t>(getpid());
}
// The stand-in numbers its writers' threads itself.
std::uint32_t OwnTid() {
    return standin::CurrentThreadId();
}
// Named after the viewer's process id and creation time.
std::u16string OwnSession() {
    return u"MervakWatch-" + U16(std::to_string(OwnPid())) + u"-" +
           U16(std::to_string(consumer::kOwnCreationTime));
}

std::uint32_t RunWatchOn(const std::u16string& args) {
    return RunWatch((u"mervak-watch.exe " + args).c_str());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// A text line without its time, which it checks: "YYYY-MM-DD HH:MM:SS.mmm ".
std::string WithoutTime(const std::string& line) {
    static const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
    if (line.size() < 24 || !std::regex_match(line.substr(0, 24), time)) return "<no time> " + line;
    return line.substr(24);
}

std::vector<std::string> LinesWithoutTime(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(text)) lines.push_back(WithoutTime(line));
    return lines;
}

// The rest of a text line: pid, tid, log type, message.
std::string Rest(std::uint32_t pid, std::uint32_t tid, const char* logType, const std::string& message) {
    return test::TextLineAfterTime(pid, tid, logType, message).substr(1);
}
std::string Rest(const char* logType, const std::string& message) {
    return Rest(OwnPid(), OwnTid(), logType, message);
}

using test::Summary;

void WriteW(const std::u16string& message, std::int32_t logType) {
    TraceLoggerWriteW(reinterpret_cast<const TRACELOGGER_WCHAR*>(message.c_str()), logType);
}

// Events as the library writes them, recorded by a session of the test's
// own: to be changed, injected or put in a capture.
std::vector<ReceivedEvent> Recorded(const std::function<void()>& write, std::uint8_t level = 0) {
    standin::Session session;
    session.EnableProvider(kMervak, level);
    write();
    return session.TakeEvents();
}

ReceivedEvent OtherProvidersEvent() {
    standin::Session session;
    session.EnableProvider(kOtherProvider, 0);
    platform::RegistrationHandle handle = 0;
    EXPECT_EQ(standin::EventRegister(&kOtherProvider, nullptr, nullptr, &handle), platform::kSuccess);
    const platform::EventDescriptor descriptor{1, 0, 0, 4, 0, 0, 0};
    const std::uint32_t payload = 42;
    const platform::EventDataDescriptor data{reinterpret_cast<std::uintptr_t>(&payload), sizeof(payload), 0};
    standin::EventWriteTransfer(handle, &descriptor, nullptr, nullptr, 1, &data);
    standin::EventUnregister(handle);
    std::vector<ReceivedEvent> events = session.TakeEvents();
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? ReceivedEvent{} : events[0];
}

// The platform's notice that a real-time session lost events (opcode 32)
// or buffers (33): no payload.
ReceivedEvent LossNotice(std::uint8_t opcode) {
    ReceivedEvent notice;
    notice.providerId = platform::kLostEventGuid;
    notice.descriptor.opcode = opcode;
    return notice;
}

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("mervak-watch-" + std::to_string(OwnPid()) + "-" + name))
        .string();
}

// mervak-watch running live on a thread of its own, as the process it is.
class LiveView {
public:
    explicit LiveView(const std::u16string& args)
        : commandLine_(u"mervak-watch.exe " + args),
          thread_([this] { code_ = RunWatch(commandLine_.c_str()); }) {}
    ~LiveView() {
        if (thread_.joinable()) End();
    }

    bool Reading() { return consumer::WaitForConsumer(OwnSession()); }
    bool Deliver() { return consumer::DeliverBuffer(OwnSession()); }

    // Ends it as the console does, and returns its exit code. The handler
    // has returned only once the summary was printed.
    std::uint32_t End(ConsoleEnd reason = ConsoleEnd::CtrlC) {
        std::thread handler;
        EXPECT_TRUE(consumer::RaiseConsoleEnd(reason, handler));
        if (handler.joinable()) handler.join();
        summaryWhenHandlerReturned_ = consumer::Written(Stream::Error);
        return Join();
    }
    std::uint32_t Join() {
        thread_.join();
        return code_;
    }
    const std::string& ErrorWhenHandlerReturned() const { return summaryWhenHandlerReturned_; }

private:
    std::u16string commandLine_;
    std::uint32_t code_ = 99;
    std::string summaryWhenHandlerReturned_;
    std::thread thread_;
};

class Watch : public ::testing::Test {
protected:
    void SetUp() override { consumer::Reset(); }
};

// ---- Options --------------------------------------------------------------------
TEST_F(Watch, HelpGoesToStandardOutputWithTheExitCodes) {
    EXPECT_EQ(RunWatchOn(u"--help"), kExitDone);
    const std::string help = consumer::Written(Stream::Output);
    EXPECT_EQ(
        help.rfind("Usage: mervak-watch [--level N] [--pid N]... [--json] [--no-color] [--save FILE.etl "
                   "[--overwrite]]\n",
                   0),
        0u);
    EXPECT_NE(help.find("8 the --save file exists (see --overwrite).\n"), std::string::npos);
    // The log types by the catalogue's own names and levels.
    std::string logTypes = "Log types and their levels:";
    for (std::size_t level = 0; level < provider::kFieldNames.size(); ++level)
        logTypes += (level == 0 ? " " : ", ") + std::to_string(level) + " " +
                    std::string(provider::kFieldNames[level]);
    EXPECT_NE(help.find(logTypes + ".\n"), std::string::npos) << help;
    EXPECT_EQ(consumer::Written(Stream::Error), "");
    EXPECT_TRUE(consumer::SessionOf(OwnSession()).enables.empty());
}

TEST_F(Watch, VersionGoesToStandardOutputAndStartsNothing) {
    EXPECT_EQ(RunWatchOn(u"--version"), kExitDone);
    EXPECT_TRUE(std::regex_match(consumer::Written(Stream::Output),
                                 std::regex(R"(mervak-watch \d+\.\d+\.\d+\.\d+\n)")))
        << consumer::Written(Stream::Output);
    EXPECT_EQ(consumer::Written(Stream::Error), "");
    EXPECT_TRUE(consumer::RunningSessions().empty());
}

TEST_F(Watch, BadUsageIsOneLineOnStandardErrorAndExitTwo) {
    struct Row {
        std::u16string args;
        std::string line;
    };
    const Row rows[] = {
        {u"--verbose", "unknown option '--verbose'"},
        {u"--level=256", "--level takes a log type's name or a level from 0 to 255, not '256'"},
        {u"--level Infos", "--level takes a log type's name or a level from 0 to 255, not 'Infos'"},
        {u"--pid abc", "--pid takes a process id from 1 to 4294967295, not 'abc'"},
        {u"--save", "this option needs a value: '--save'"},
        {u"a.etl --save b.etl", "--save writes a live session; it cannot be given with a capture FILE"},
        {u"--overwrite", "--overwrite is for the file of --save, which is not given"},
        {u"--overwrite=yes --save b.etl", "unknown option '--overwrite=yes'"},
        // An argument cannot drive the terminal either.
        {u"\"--\x1b[2J\"", "unknown option '--\\x1B[2J'"},
        // Nor reorder what it shows.
        {u"--\u202Egpj.exe", "unknown option '--\\u{202E}gpj.exe'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        consumer::Reset();
        EXPECT_EQ(RunWatchOn(row.args), kExitUsage);
        EXPECT_EQ(consumer::Written(Stream::Error),
                  "mervak-watch: " + row.line + " (see mervak-watch --help)\n");
        EXPECT_EQ(consumer::Written(Stream::Output), "");
        EXPECT_TRUE(consumer::RunningSessions().empty());
    }
}

// ---- Live view --------------------------------------------------------------------
TEST_F(Watch, LiveViewShowsEachBufferAsItArrivesThenStopsItsSessionOnCtrlC) {
    LiveView view(u"");
    ASSERT_TRUE(view.Reading());
    const consumer::SessionView session = consumer::SessionOf(OwnSession());
    ASSERT_EQ(session.enables.size(), 1u);
    EXPECT_EQ(std::memcmp(&session.enables[0].providerId, &kMervak, sizeof(Guid)), 0);
    EXPECT_EQ(session.enables[0].level, 255);  // every log type, in any consumer's reading
    EXPECT_TRUE(session.saveFile.empty());

    WriteW(u"first", 3);
    TraceLoggerWriteA("second", 1);
    EXPECT_EQ(consumer::Written(Stream::Output), "");  // nothing before the buffer arrives
    ASSERT_TRUE(view.Deliver());
    WriteW(u"third", 4);
    ASSERT_TRUE(view.Deliver());

    // One write per buffer, not per event.
    const std::vector<consumer::Write> writes = consumer::Writes(Stream::Output);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(LinesWithoutTime(writes[0].text),
              (std::vector<std::string>{Rest("Info", "first"), Rest("Exception", "second")}));
    EXPECT_EQ(LinesWithoutTime(writes[1].text), std::vector<std::string>{Rest("Debug", "third")});

    EXPECT_EQ(view.End(), kExitDone);
    EXPECT_EQ(consumer::Written(Stream::Error), Summary(3, 0, 0, 0, 0));
    EXPECT_FALSE(consumer::SessionOf(OwnSession()).running);
}

TEST_F(Watch, ShowsEveryLogTypeOfBothExportsByItsFieldName) {
    LiveView view(u"");
    ASSERT_TRUE(view.Reading());
    std::vector<std::string> expected;
    for (std::int32_t logType = 0; logType <= 4; ++logType) {
        const std::string narrow = "narrow " + std::to_string(logType);
        const std::string wide = "wide \u00e9\U0001F600 " + std::to_string(logType);
        TraceLoggerWriteA(narrow.c_str(), logType);
        WriteW(u"wide \u00e9\U0001F600 " + U16(std::to_string(logType)), logType);
        expected.push_back(Rest(test::kLogTypeNames[logType], narrow));
        expected.push_back(Rest(test::kLogTypeNames[logType], wide));
    }
    ASSERT_TRUE(view.Deliver());
    EXPECT_EQ(LinesWithoutTime(consumer::Written(Stream::Output)), expected);
    EXPECT_EQ(view.End(), kExitDone);
}

TEST_F(Watch, MessagesOfEveryLengthAndAnsiTextAreShownWhole) {
    const std::string longAnsi(65000, 'x');
    const std::u16string longWide(32000, u'w');  // 64,000 bytes: near the platform's event limit
    LiveView view(u"");
    ASSERT_TRUE(view.Reading());
    TraceLoggerWriteA("", 3);
    TraceLoggerWriteA(longAnsi.c_str(), 3);
    WriteW(longWide, 3);
    TraceLoggerWriteA("caf\xe9", 3);  // the stand-in's ANSI code page is Latin-1
    ASSERT_TRUE(view.Deliver());
    EXPECT_EQ(LinesWithoutTime(consumer::Written(Stream::Output)),
              (std::vector<std::string>{Rest("Info", ""), Rest("Info", longAnsi),
                                        Rest("Info", std::string(32000, 'w')), Rest("Info", "caf\u00e9")}));
    EXPECT_EQ(view.End(), kExitDone);
}

// The largest message the library writes, in UTF-16: the platform's event
// limit less the header, 9 bytes of traits, 16 of "Info" metadata and the
// NUL. Its buffer holds it, with the extended items the session adds; a
// 64 KB buffer would not, and the event would be lost.
TEST_F(Watch, TheLargestMessageTheLibraryWritesIsShownWhole) {
    const std::size_t largest = (standin::kMaxEventDataBytes - 9 - 16 - 2) / 2;
    const std::u16string message(largest, u'L');
    struct Row {
        std::uint32_t bufferKilobytes;
        std::vector<std::string> shown;
        int lost;
    };
    const Row rows[] = {
        {platform::kSessionBufferKilobytes, {Rest("Info", std::string(largest, 'L'))}, 0},
        {64, {}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bufferKilobytes);
        consumer::Reset();
        consumer::SetSessionBufferKilobytes(row.bufferKilobytes);
        LiveView view(u"");
        ASSERT_TRUE(view.Reading());
        WriteW(message, 3);
        ASSERT_TRUE(view.Deliver());
        EXPECT_EQ(LinesWithoutTime(consumer::Written(Stream::Output)), row.shown);
        EXPECT_EQ(view.End(), kExitDone);
        EXPECT_EQ(Lines(consumer::Written(Stream::Error)).back() + "\n",
                  Summary(static_cast<int>(row.shown.size()), 0, 0, row.lost, 0));
    }
}

TEST_F(Watch, TextLinesShowLocalTimeToTheMillisecond) {
    consumer::SetLocalOffsetMinutes(90);
    std::vector<ReceivedEvent> events = Recorded([] { WriteW(u"at a known time", 3); });
    ASSERT_EQ(events.size(), 1u);
    // 2024-02-29 23:59:59.9876543 UTC.
    events[0].timeStamp = 133537247999876543;
    events[0].processId = OwnPid();
    events[0].threadId = 77;
    LiveView view(u"");
    ASSERT_TRUE(view.Reading());
    consumer::Inject(OwnSession(), events[0]);
    ASSERT_TRUE(view.Deliver());
    EXPECT_EQ(consumer::Written(Stream::Output),
              "2024-03-01 01:29:59.987 " + Rest(OwnPid(), 77, "Info", "at a known time") + "\n");
    EXPECT_EQ(view.End(), kExitDone);
}

// 100 ns ticks since 1601 of a UTC date and time.
std::int64_t FileTimeOf(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return (static_cast<std::int64_t>(timegm(&time)) + 11'644'473'600) * 10'000'000;
}

// A JSON line's time, back in 100 ns ticks since 1601.
std::int64_t JsonTimeOf(const std::string& line) {
    std::smatch parts;
    static const std::regex time(R"(^\{"time":"(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{7})Z")");
    if (!std::regex_search(line, parts, time)) return 0;
    auto at = [&](std::size_t i) { return std::stoi(parts[i].str()); };
    return FileTimeOf(at(1), at(2), at(3), at(4), at(5), at(6)) + std::stoll(parts[7].str());
}

// The session keeps the performance counter's clock, which does not follow
// a step of the system time: each buffer's events are put on the system
// clock as the buffer arrives, so the times follow the step.
TEST_F(Watch, LiveTimesFollowTheSystemClockWhenItSteps) {
    constexpr std::int64_t kHour = 36'000'000'000;
    LiveView view(u"--json");
    ASSERT_TRUE(view.Reading());
    WriteW(u"before the step", 3);
    ASSERT_TRUE(view.Deliver());
    consumer::SetSystemClockStep(kHour);
    WriteW(u"an hour ahead", 3);
    WriteW(u"in the same buffer", 3);
    ASSERT_TRUE(view.Deliver());
    consumer::SetSystemClockStep(-kHour);
    WriteW(u"an hour behind", 3);
    ASSERT_TRUE(view.Deliver());
    EXPECT_EQ(view.End(), kExitDone);

    const std::vector<std::string> lines = Lines(consumer::Written(Stream::Output));
    ASSERT_EQ(lines.size(), 4u);
    std::vector<std::int64_t> times;
    for (const std::string& line : lines) times.push_back(JsonTimeOf(line));
    // Within ten seconds of the test's own running, either way: the build
    // machine's clock may be corrected meanwhile too.
    auto near = [](std::int64_t difference, std::int64_t expected) {
        constexpr std::int64_t kSlack = 100'000'000;
        return difference > expected - kSlack && difference < expected + kSlack;
    };
    EXPECT_TRUE(near(times[1] - times[0], kHour)) << lines[0] << "\n" << lines[1];
    EXPECT_TRUE(near(times[2] - times[1], 0)) << "one buffer, one offset";
    EXPECT_TRUE(near(times[3] - times[0], -kHour)) << lines[0] << "\n" << lines[3];
}

// Each event in its own year's offset: the zone's rules changed between
// the years, and the local date's year decides near New Year.
TEST_F(Watch, LocalTimesTakeTheZonesRulesOfTheirYear) {
    consumer::SetLocalOffsetMinutesInYear(2010, 240);
    consumer::SetLocalOffsetMinutesInYear(2011, 180);
    consumer::SetLocalOffsetMinutesInYear(2012, 120);
    const ReceivedEvent written = Recorded([] { WriteW(u"then", 3); }).at(0);
    struct Row {
        std::int64_t utc;
        std::string local;
    };
    const Row rows[] = {
        {FileTimeOf(2010, 7, 1, 12, 0, 0), "2010-07-01 16:00:00.000"},
        {FileTimeOf(2011, 7, 1, 12, 0, 0), "2011-07-01 15:00:00.000"},
        // Near New Year the UTC date's rules give the next year: that
        // year's rules decide, as the local time is that year's.
        {FileTimeOf(2011, 12, 31, 21, 30, 0), "2011-12-31 23:30:00.000"},
        {FileTimeOf(2011, 12, 31, 23, 0, 0), "2012-01-01 01:00:00.000"},
        {FileTimeOf(2013, 7, 1, 12, 0, 0), "2013-07-01 12:00:00.000"},  // a year of the zone's default
    };
    std::vector<ReceivedEvent> events;
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        ReceivedEvent event = written;
        event.timeStamp = row.utc;
        events.push_back(event);
        expected.push_back(row.local);
    }
    const std::string path = TempPath("years.etl");
    consumer::WriteCapture(path, {events});
    EXPECT_EQ(RunWatchOn(U16(path)), kExitDone);
    std::vector<std::string> shown;
    for (const std::string& line : Lines(consumer::Written(Stream::Output)))
        shown.push_back(line.substr(0, 23));
    EXPECT_EQ(shown, expected);
    std::filesystem::remove(path);
}

TEST_F(Watch, LevelIsTheSessionsEnableLevel) {
    for (const char16_t* args : {u"--level 2", u"--level=2", u"--level CRITICAL", u"--level=critical"}) {
        SCOPED_TRACE(platform::Utf8Of(args));
        consumer::Reset();
        LiveView view(args);
        ASSERT_TRUE(view.Reading());
        ASSERT_EQ(consumer::SessionOf(OwnSession()).enables.size(), 1u);
        EXPECT_EQ(consumer::SessionOf(OwnSession()).enables[0].level, 2);
        for (std::int32_t logType = 0; logType <= 4; ++logType) WriteW(U16(std::to_string(logType)), logType);
        ASSERT_TRUE(view.Deliver());
        EXPECT_EQ(
            LinesWithoutTime(consumer::Written(Stream::Output)),
            (std::vector<std::string>{Rest("Always", "0"), Rest("Exception", "1"), Rest("Critical", "2")}));
        EXPECT_EQ(view.End(), kExitDone);
    }
}

// A capture holds what its own session enabled: the viewer's level filter
// alone keeps the rest out, and counts it.
TEST_F(Watch, ACaptureRecordedAtAHigherLevelShowsOnlyTheLevelAskedFor) {
    const std::vector<ReceivedEvent> everyLevel = Recorded(
        [] {
            for (std::int32_t logType = 0; logType <= 4; ++logType)
                WriteW(U16(std::to_string(logType)), logType);
        },
        4);
    ASSERT_EQ(everyLevel.size(), 5u);
    const std::string path = TempPath("every-level.etl");
    consumer::WriteCapture(path, {everyLevel});
    struct Row {
        std::u16string level;
        std::vector<std::string> shown;
        int filtered;
    };
    const Row rows[] = {
        {u"--level 2", {Rest("Always", "0"), Rest("Exception", "1"), Rest("Critical", "2")}, 2},
        {u"--level=info",
         {Rest("Always", "0"), Rest("Exception", "1"), Rest("Critical", "2"), Rest("Info", "3")},
         1},
        {u"--level 0", {Rest("Always", "0")}, 4},
        {u"",
         {Rest("Always", "0"), Rest("Exception", "1"), Rest("Critical", "2"), Rest("Info", "3"),
          Rest("Debug", "4")},
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(platform::Utf8Of(row.level));
        consumer::Reset();
        EXPECT_EQ(RunWatchOn(row.level + u" " + U16(path)), kExitDone);
        EXPECT_EQ(LinesWithoutTime(consumer::Written(Stream::Output)), row.shown);
        EXPECT_EQ(consumer::Written(Stream::Error),
                  Summary(static_cast<int>(row.shown.size()), 0, 0, 0, 0, 0, row.filtered));
    }
    std::filesystem::remove(path);
}

TEST_F(Watch, JsonIsOneObjectPerLine) {
    LiveView view(u"--json");
    ASSERT_TRUE(view.Reading());
    WriteW(u"say \"hi\"\n", 3);
    TraceLoggerWriteA("plain", 1);
    ASSERT_TRUE(view.Deliver());
    const std::vector<std::string> lines = Lines(consumer::Written(Stream::Output));
    ASSERT_EQ(lines.size(), 2u);
    const std::string ids = "\"pid\":" + std::to_string(OwnPid()) + ",\"tid\":" + std::to_string(OwnTid());
    const std::regex time(R"(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z",)");
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_search(line, time)) << line;
    EXPECT_EQ(
        lines[0].substr(lines[0].find("\"pid\"")),
        ids + ",\"level\":3,\"logType\":\"Info\",\"message\":\"say \\\"hi\\\"\\n\",\"encoding\":\"utf-16\"}");
    EXPECT_EQ(lines[1].substr(lines[1].find("\"pid\"")),
              ids + ",\"level\":1,\"logType\":\"Exception\",\"message\":\"plain\",\"encoding\":\"ansi\"}");
    EXPECT_EQ(view.End(), kExitDone);
}

ReceivedEvent FromProcess(ReceivedEvent event, std::uint32_t pid) {
    event.processId = pid;
    event.threadId = 1;
    return event;
}

// The session takes every process's events, so that a host that
// registers after the start is seen; the viewer keeps the ones asked for.
TEST_F(Watch, PidsAreFilteredByTheViewerAndCounted) {
    const ReceivedEvent written = Recorded([] { WriteW(u"from elsewhere", 3); }).at(0);
    std::u16string manyPids;
    for (std::uint32_t pid : {101u, 102u, 201u, 202u, 203u, 204u, 205u, 206u, 207u})
        manyPids += u" --pid " + U16(std::to_string(pid));
    for (const std::u16string& args : {std::u16string(u"--pid 101 --pid=102"), manyPids}) {
        SCOPED_TRACE(platform::Utf8Of(args));
        consumer::Reset();
        LiveView view(args);
        ASSERT_TRUE(view.Reading());
        ASSERT_EQ(consumer::SessionOf(OwnSession()).enables.size(), 1u);
        for (std::uint32_t pid : {101u, 103u, 102u})
            consumer::Inject(OwnSession(), FromProcess(written, pid));
        WriteW(u"from the viewer's own process", 3);
        ASSERT_TRUE(view.Deliver());
        EXPECT_EQ(LinesWithoutTime(consumer::Written(Stream::Output)),
                  (std::vector<std::string>{Rest(101, 1, "Info", "from elsewhere"),
                                            Rest(102, 1, "Info", "from elsewhere")}));
        EXPECT_EQ(view.End(), kExitDone);
        EXPECT_EQ(consumer::Written(Stream::Error), Summary(2, 0, 0, 0, 0, 0, 2));
    }
}

// Neither another provider's events nor losses the summary already counts.
TEST_F(Watch, LossNoticesAreCountedApartFromOtherProviders) {
    LiveView view(u"");
    ASSERT_TRUE(view.Reading());
    consumer::Inject(OwnSession(), LossNotice(32));
    consumer::Inject(OwnSession(), LossNotice(33));
    WriteW(u"after the losses", 3);
    consumer::SetLosses(OwnSession(), {7, 1});
    ASSERT_TRUE(view.Deliver());
    EXPECT_EQ(LinesWithoutTime(consumer::Written(Stream::Output)),
              std::vector<std::string>{Rest("Info", "after the losses")});
    EXPECT_EQ(view.End(), kExitDone);
    const std::vector<std::string> lines = Lines(consumer::Written(Stream::Error));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back() + "\n", Summary(1, 0, 0, 7, 1, 2, 0));
}

// Out-of-range timestamps show as the nearest valid time, the same moment
// in both forms.
TEST_F(Watch, TimestampsOutOfRangeAreClampedAlikeInTextAndJson) {
    ReceivedEvent event = Recorded([] { WriteW(u"forged", 3); }).at(0);
    struct Row {
        std::int64_t timeStamp;
        std::string text, json;
    };
    const Row rows[] = {
        {-1, "1601-01-01 00:00:00.000", "1601-01-01T00:00:00.0000000Z"},
        {INT64_MIN, "1601-01-01 00:00:00.000", "1601-01-01T00:00:00.0000000Z"},
        {INT64_MAX, "9999-12-31 23:59:59.999", "9999-12-31T23:59:59.9999999Z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        event.timeStamp = row.timeStamp;
        const std::string path = TempPath("forged-time.etl");
        consumer::WriteCapture(path, {{event}});
        consumer::Reset();
        EXPECT_EQ(RunWatchOn(U16(path)), kExitDone);
        EXPECT_EQ(consumer::Written(Stream::Output).substr(0, 24), row.text + " ");
        consumer::Reset();
        EXPECT_EQ(RunWatchOn(u"--json " + U16(path)), kExitDone);
        EXPECT_EQ(consumer::Written(Stream::Output).substr(0, 39), "{\"time\":\"" + row.json + "\",");
        std::filesystem::remove(path);
    }
}

// ---- Captures -------------------------------------------------------------------
TEST_F(Watch, SaveWritesACaptureThatReadsBackAsTheLiveViewShowedIt) {
    const std::string path = TempPath("saved.etl");
    std::filesystem::remove(path);
    {
        LiveView view(u"--save " + U16(path));
        ASSERT_TRUE(view.Reading());
        EXPECT_EQ(consumer::SessionOf(OwnSession()).saveFile, U16(path));
        WriteW(u"kept", 3);
        TraceLoggerWriteA("also kept", 0);
        ASSERT_TRUE(view.Deliver());
        WriteW(u"written before the stop", 2);
        EXPECT_EQ(view.End(), kExitDone);
    }
    const std::string live = consumer::Written(Stream::Output);
    ASSERT_EQ(Lines(live).size(), 3u);

    consumer::Reset();
    EXPECT_EQ(RunWatchOn(U16(path)), kExitDone);
    EXPECT_EQ(consumer::Written(Stream::Output), live);
    // The capture's own header event is not another provider's.
    EXPECT_EQ(consumer::Written(Stream::Error), Summary(3, 0, 0, 0, 0));
    std::filesystem::remove(path);
}

TEST_F(Watch, ACaptureShowsItsMervakEventsAndCountsTheRest) {
    std::vector<ReceivedEvent> mervak = Recorded([] {
        WriteW(u"one", 3);
        TraceLoggerWriteA("two", 4);
        WriteW(u"cut short", 3);
    });
    ASSERT_EQ(mervak.size(), 3u);
    mervak[2].eventMetadata.resize(3);  // its metadata cut short: not readable as the event
    const std::string path = TempPath("mixed.etl");
    consumer::WriteCapture(path, {{mervak[0], OtherProvidersEvent()}, {mervak[1], mervak[2]}}, {5, 2});

    EXPECT_EQ(RunWatchOn(U16(path)), kExitDone);
    const std::vector<consumer::Write> writes = consumer::Writes(Stream::Output);
    ASSERT_EQ(writes.size(), 2u);  // one per buffer that shows something
    EXPECT_EQ(LinesWithoutTime(consumer::Written(Stream::Output)),
              (std::vector<std::string>{Rest("Info", "one"), Rest("Debug", "two")}));
    EXPECT_EQ(consumer::Written(Stream::Error), Summary(2, 1, 1, 5, 2));
    EXPECT_TRUE(consumer::RunningSessions().empty());  // reading a capture starts no session
    std::filesystem::remove(path);
}

// Every record delivered is counted once in the summary: a capture's own
// header, first, is the capture; a record of the header's GUID later on is
// another provider's.
TEST_F(Watch, TheSummaryCountsEveryRecordOnce) {
    std::vector<ReceivedEvent> mervak = Recorded([] {
        WriteW(u"shown", 3);
        WriteW(u"filtered", 4);
        WriteW(u"cut short", 3);
    });
    ASSERT_EQ(mervak.size(), 3u);
    mervak[2].eventMetadata.resize(3);
    ReceivedEvent header;
    header.providerId = platform::kEventTraceGuid;
    header.userData.assign(16, 0);
    const std::vector<std::vector<ReceivedEvent>> buffers = {{mervak[0], header, OtherProvidersEvent()},
                                                             {LossNotice(32), mervak[1], mervak[2], header}};
    const std::string path = TempPath("every-record.etl");
    consumer::WriteCapture(path, buffers);
    EXPECT_EQ(RunWatchOn(u"--level 3 " + U16(path)), kExitDone);
    // The seven records after the capture's own header, each in one field.
    EXPECT_EQ(consumer::Written(Stream::Error), Summary(1, 3, 1, 0, 0, 1, 1));
    std::filesystem::remove(path);
}

// Another writer's single-string events: counted strings (in-types 22, 23)
// and 8-bit text marked XML or JSON, which is UTF-8.
TEST_F(Watch, OtherWritersCountedAndJsonStringsAreShown) {
    ReceivedEvent event = Recorded([] { WriteW(u"template", 3); }).at(0);
    auto written = [&](std::vector<std::uint8_t> field, std::vector<std::uint8_t> payload) {
        ReceivedEvent other = event;
        other.eventMetadata = {0, 0, 0, 'W', 0, 'M', 's', 'g', 0};
        other.eventMetadata.insert(other.eventMetadata.end(), field.begin(), field.end());
        other.eventMetadata[0] = static_cast<std::uint8_t>(other.eventMetadata.size());
        other.userData = std::move(payload);
        return other;
    };
    const std::vector<ReceivedEvent> events = {
        written({0x16}, {4, 0, 'h', 0, 'i', 0}),                     // counted UTF-16
        written({0x17}, {4, 0, 'c', 'a', 'f', 0xE9}),                // counted 8-bit, the ANSI code page
        written({0x82, 0x0C}, {'{', '"', 0xC3, 0xA9, '"', '}', 0}),  // JSON: UTF-8
        written({0x97, 0x0B}, {4, 0, '<', 0xC3, 0xA9, '>'}),         // counted, XML: UTF-8
    };
    const std::string path = TempPath("other-writer.etl");
    consumer::WriteCapture(path, {events});
    EXPECT_EQ(RunWatchOn(u"--json " + U16(path)), kExitDone);
    std::vector<std::string> shown;
    for (const std::string& line : Lines(consumer::Written(Stream::Output)))
        shown.push_back(line.substr(line.find("\"logType\"")));
    EXPECT_EQ(shown, (std::vector<std::string>{
                         R"("logType":"Msg","message":"hi","encoding":"utf-16"})",
                         "\"logType\":\"Msg\",\"message\":\"caf\u00e9\",\"encoding\":\"ansi\"}",
                         "\"logType\":\"Msg\",\"message\":\"{\\\"\u00e9\\\"}\",\"encoding\":\"utf-8\"}",
                         "\"logType\":\"Msg\",\"message\":\"<\u00e9>\",\"encoding\":\"utf-8\"}",
                     }));
    EXPECT_EQ(consumer::Written(Stream::Error), Summary(4, 0, 0, 0, 0));
    std::filesystem::remove(path);
}

TEST_F(Watch, ACaptureThatCannotBeReadIsNamedWithExitFive) {
    const std::string missing = TempPath("missing.etl");
    const std::string notACapture = TempPath("not-a-capture.etl");
    const std::string folder = TempPath("folder");
    std::filesystem::remove(missing);
    std::FILE* file = std::fopen(notACapture.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("plain text, not a trace", file);
    std::fclose(file);
    std::filesystem::create_directories(folder);
    struct Row {
        std::string path;
        std::string line;
    };
    const Row rows[] = {
        {missing, "cannot open " + missing + ": no such file"},
        {notACapture, notACapture + " is not a trace capture (error 11)"},
        {folder, "cannot read " + folder + ": access denied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        consumer::Reset();
        EXPECT_EQ(RunWatchOn(U16(row.path)), kExitBadCapture);
        EXPECT_EQ(consumer::Written(Stream::Error), "mervak-watch: " + row.line + "\n");
        EXPECT_EQ(consumer::Written(Stream::Output), "");
    }
    std::filesystem::remove(notACapture);
    std::filesystem::remove(folder);
}

// ---- Stopping -------------------------------------------------------------------
TEST_F(Watch, EveryConsoleEndStopsTheSessionAndPrintsTheSummaryBeforeTheHandlerReturns) {
    for (ConsoleEnd reason : {ConsoleEnd::CtrlC, ConsoleEnd::CtrlBreak, ConsoleEnd::Close, ConsoleEnd::Logoff,
                              ConsoleEnd::Shutdown}) {
        SCOPED_TRACE(static_cast<int>(reason));
        consumer::Reset();
        LiveView view(u"");
        ASSERT_TRUE(view.Reading());
        WriteW(u"pending at the end", 3);
        // Not delivered: the stop hands over what the session still holds.
        EXPECT_EQ(view.End(reason), kExitDone);
        EXPECT_EQ(view.ErrorWhenHandlerReturned(), Summary(1, 0, 0, 0, 0));
        EXPECT_EQ(LinesWithoutTime(consumer::Written(Stream::Output)),
                  std::vector<std::string>{Rest("Info", "pending at the end")});
        EXPECT_TRUE(consumer::RunningSessions().empty());
    }
}

std::string StoppedFromOutside() {
    return "mervak-watch: the session " + platform::Utf8Of(OwnSession()) +
           " was stopped by another program\n";
}

TEST_F(Watch, ASessionStoppedByAnotherProgramWhileItRunsEndsTheViewSayingSo) {
    LiveView view(u"");
    ASSERT_TRUE(view.Reading());
    WriteW(u"before the stop", 3);
    platform::SessionLosses losses{};
    ASSERT_EQ(platform::StopSession(OwnSession().c_str(), &losses), platform::kSuccess);
    EXPECT_EQ(view.Join(), kExitDone);
    EXPECT_EQ(LinesWithoutTime(consumer::Written(Stream::Output)),
              std::vector<std::string>{Rest("Info", "before the stop")});
    EXPECT_EQ(consumer::Written(Stream::Error), StoppedFromOutside() + Summary(1, 0, 0, 0, 0));
}

// Between the enable and ProcessTrace, which then finds no session
// (ERROR_WMI_INSTANCE_NOT_FOUND): the same end, not a failure.
TEST_F(Watch, ASessionStoppedByAnotherProgramBeforeItsEventsAreReadEndsTheViewSayingSo) {
    consumer::StopFromOutsideBefore(consumer::Call::ProcessEvents);
    EXPECT_EQ(RunWatchOn(u""), kExitDone);
    EXPECT_EQ(consumer::Written(Stream::Error), StoppedFromOutside() + Summary(0, 0, 0, 0, 0));
    EXPECT_TRUE(consumer::RunningSessions().empty());
}

TEST_F(Watch, StaleSessionsOfEndedViewersAreStoppedAtStart) {
    const std::uint32_t running = 4242;
    consumer::SetProcessRunning(running, true);
    const std::u16string stale = u"MervakWatch-999999";
    const std::u16string ownIdReused = OwnSession();
    const std::vector<std::u16string> kept = {u"MervakWatch-4242", u"MervakWatch-12x", u"MervakWatch-",
                                              u"NT Kernel Logger", u"MervakWatch-99999999999"};
    consumer::AddForeignSession(stale);
    consumer::AddForeignSession(ownIdReused);
    for (const std::u16string& name : kept) consumer::AddForeignSession(name);

    LiveView view(u"");
    ASSERT_TRUE(view.Reading());
    std::vector<std::u16string> expected = kept;
    expected.push_back(OwnSession());  // the viewer's own, started anew
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(consumer::RunningSessions(), expected);
    EXPECT_EQ(view.End(), kExitDone);
    std::vector<std::string> lines = Lines(consumer::Written(Stream::Error));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2] + "\n", Summary(0, 0, 0, 0, 0));
    lines.pop_back();
    std::vector<std::string> expectedLines = {
        "mervak-watch: stopped the session " + platform::Utf8Of(OwnSession()) +
            ", left by a viewer that has ended",
        "mervak-watch: stopped the session MervakWatch-999999, left by a viewer that has ended"};
    std::sort(lines.begin(), lines.end());
    std::sort(expectedLines.begin(), expectedLines.end());
    EXPECT_EQ(lines, expectedLines);
}

// A name that carries its viewer's creation time tells that viewer from a
// later process given its id; an earlier version's name, without it, is
// stale only when no process has the id.
TEST_F(Watch, AStaleSessionIsToldByItsViewersCreationTimeThoughItsIdWasReused) {
    struct Row {
        std::u16string name;
        std::uint32_t pid;
        std::optional<std::int64_t> created;  // the process that has the id now; none: its times unreadable
        bool running;
        bool stale;
    };
    const Row rows[] = {
        {u"MervakWatch-4242-1000", 4242, 1000, true, false},          // its viewer runs
        {u"MervakWatch-4243-1000", 4243, 2000, true, true},           // the id was reused
        {u"MervakWatch-4244-1000", 4244, std::nullopt, true, false},  // cannot tell: kept
        {u"MervakWatch-4245-1000", 4245, std::nullopt, false, true},  // gone
        {u"MervakWatch-4246", 4246, 2000, true, false},            // an earlier version's, its process runs
        {u"MervakWatch-4247", 4247, std::nullopt, false, true},    // an earlier version's, gone
        {u"MervakWatch-4248-", 4248, std::nullopt, false, false},  // not one of ours
        {u"MervakWatch-4249-1x", 4249, std::nullopt, false, false},
        {u"MervakWatch-4250-1-2", 4250, std::nullopt, false, false},
    };
    std::vector<std::u16string> kept = {OwnSession()};
    std::vector<std::string> stoppedLines;
    for (const Row& row : rows) {
        consumer::AddForeignSession(row.name);
        consumer::SetProcessRunning(row.pid, row.running);
        if (row.created) consumer::SetProcessCreationTime(row.pid, *row.created);
        if (row.stale)
            stoppedLines.push_back("mervak-watch: stopped the session " + platform::Utf8Of(row.name) +
                                   ", left by a viewer that has ended");
        else
            kept.push_back(row.name);
    }
    LiveView view(u"");
    ASSERT_TRUE(view.Reading());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(consumer::RunningSessions(), kept);
    EXPECT_EQ(view.End(), kExitDone);
    std::vector<std::string> lines = Lines(consumer::Written(Stream::Error));
    ASSERT_FALSE(lines.empty());
    lines.pop_back();  // the summary
    std::sort(lines.begin(), lines.end());
    std::sort(stoppedLines.begin(), stoppedLines.end());
    EXPECT_EQ(lines, stoppedLines);
}

// QueryAllTracesW's count read either way: the names given, or the sessions
// running. A stale session listed 100th of 100 is found under both.
TEST_F(Watch, EverySessionIsListedUnderEitherReadingOfTheCount) {
    const std::u16string stale = u"MervakWatch-999999-1";
    for (consumer::CountReading reading :
         {consumer::CountReading::NamesGiven, consumer::CountReading::SessionsRunning}) {
        SCOPED_TRACE(static_cast<int>(reading));
        consumer::Reset();
        consumer::SetSessionCountReading(reading);
        for (int i = 0; i < 99; ++i) {
            const std::string number = std::to_string(100 + i).substr(1);
            consumer::AddForeignSession(u"Another session " + U16(number));  // listed before ours
        }
        consumer::AddForeignSession(stale);
        LiveView view(u"");
        ASSERT_TRUE(view.Reading());
        EXPECT_FALSE(consumer::SessionOf(stale).running);
        EXPECT_EQ(consumer::RunningSessions().size(), 100u);  // the 99 and the viewer's own
        for (std::uint32_t capacity : consumer::ListSessionsCapacities())
            EXPECT_LE(capacity, platform::kMaxListedSessions);
        EXPECT_EQ(view.End(), kExitDone);
        EXPECT_EQ(Lines(consumer::Written(Stream::Error)).front(), "mervak-watch: stopped the session " +
                                                                       platform::Utf8Of(stale) +
                                                                       ", left by a viewer that has ended");
    }
}

TEST_F(Watch, GrowingLossesArePrintedAsTheyHappenAndInTheSummary) {
    LiveView view(u"");
    ASSERT_TRUE(view.Reading());
    consumer::SetLosses(OwnSession(), {3, 1});
    const std::string marker =
        "mervak-watch: the session is losing events: lost so far: 3, buffers lost: 1\n";
    // The viewer asks the session about once a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (consumer::Written(Stream::Error) != marker && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(consumer::Written(Stream::Error), marker);
    EXPECT_EQ(view.End(), kExitDone);
    EXPECT_EQ(consumer::Written(Stream::Error), marker + Summary(0, 0, 0, 3, 1));
}

// ---- Errors -----------------------------------------------------------------------
TEST_F(Watch, EachSessionFailureHasItsLineAndExitCodeAndLeavesNothingRunning) {
    struct Row {
        consumer::Call call;
        platform::Status status;
        std::uint32_t code;
        std::string line;
    };
    const std::string denied =
        "access denied: run it from an elevated prompt, as an administrator or a member of Performance Log "
        "Users";
    const Row rows[] = {
        {consumer::Call::StartSession, 5, kExitAccessDenied, denied},
        {consumer::Call::StartSession, 1450, kExitNoSessionSlot,
         "no trace session is free: the system's limit (its EtwMaxLoggers setting, 32 to 256, 64 by "
         "default) is reached; 'logman query -ets' lists the sessions, 'logman stop NAME -ets' stops one"},
        {consumer::Call::StartSession, 87, kExitFailed, "starting the trace session failed: error 87"},
        {consumer::Call::EnableProvider, 1450, kExitFailed,
         "enabling the provider failed: eight trace sessions already enable it, the most a provider may "
         "have; 'logman query -ets' lists the sessions, 'logman stop NAME -ets' stops one"},
        {consumer::Call::EnableProvider, 87, kExitFailed, "enabling the provider failed: error 87"},
        {consumer::Call::OpenRealTime, 5, kExitAccessDenied, denied},
        {consumer::Call::OpenRealTime, 1, kExitFailed, "opening the session's events failed: error 1"},
        {consumer::Call::ProcessEvents, 120, kExitFailed, "receiving events failed: error 120"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        consumer::Reset();
        consumer::Fail(row.call, row.status);
        EXPECT_EQ(RunWatchOn(u""), row.code);
        EXPECT_EQ(consumer::Written(Stream::Error), "mervak-watch: " + row.line + "\n");
        EXPECT_TRUE(consumer::RunningSessions().empty());
    }
}

TEST_F(Watch, ASaveFileThatCannotBeCreatedStartsNoSession) {
    const std::string path = TempPath("no-such-folder") + "/out.etl";
    EXPECT_EQ(RunWatchOn(u"--save " + U16(path)), kExitSaveNotCreatable);
    EXPECT_EQ(consumer::Written(Stream::Error), "mervak-watch: cannot create " + path + " (error 3)\n");
    EXPECT_TRUE(consumer::SessionOf(OwnSession()).enables.empty());
    EXPECT_TRUE(consumer::RunningSessions().empty());
}

TEST_F(Watch, ASaveFileTheViewerCreatedIsRemovedOnEveryFailure) {
    struct Row {
        consumer::Call call;
        platform::Status status;
        std::uint32_t code;
    };
    const Row rows[] = {
        {consumer::Call::StartSession, 5, kExitAccessDenied},
        {consumer::Call::EnableProvider, 1450, kExitFailed},
        {consumer::Call::OpenRealTime, 5, kExitAccessDenied},
        {consumer::Call::OpenRealTime, 1, kExitFailed},
        {consumer::Call::ProcessEvents, 120, kExitFailed},
    };
    const std::string path = TempPath("failed.etl");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        consumer::Reset();
        std::filesystem::remove(path);
        consumer::Fail(row.call, row.status);
        EXPECT_EQ(RunWatchOn(u"--save " + U16(path)), row.code);
        EXPECT_TRUE(consumer::RunningSessions().empty());
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

void WriteFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

std::string ReadFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "<missing>";
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(file);
    return text;
}

TEST_F(Watch, ASaveFileThatWasThereBeforeIsKeptOnAFailureWithOverwrite) {
    const std::string path = TempPath("kept.etl");
    WriteFile(path, "");
    consumer::Fail(consumer::Call::OpenRealTime, 1);
    EXPECT_EQ(RunWatchOn(u"--save " + U16(path) + u" --overwrite"), kExitFailed);
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
}

// An earlier capture is never replaced unasked: refused before any session
// starts, the file as it was.
TEST_F(Watch, AnExistingSaveFileIsRefusedUntouchedWithoutOverwrite) {
    const std::string path = TempPath("earlier-capture.etl");
    WriteFile(path, "an earlier capture");
    for (const char16_t* args : {u"--save ", u"--json --save="}) {
        SCOPED_TRACE(platform::Utf8Of(args));
        consumer::Reset();
        EXPECT_EQ(RunWatchOn(args + U16(path)), kExitSaveExists);
        EXPECT_EQ(consumer::Written(Stream::Error),
                  "mervak-watch: " + path + " exists: give --overwrite to replace it\n");
        EXPECT_EQ(ReadFile(path), "an earlier capture");
        EXPECT_TRUE(consumer::SessionOf(OwnSession()).enables.empty());
        EXPECT_TRUE(consumer::RunningSessions().empty());
    }
    std::filesystem::remove(path);
}

TEST_F(Watch, OverwriteReplacesAnExistingSaveFile) {
    const std::string path = TempPath("replaced.etl");
    WriteFile(path, "an earlier capture");
    {
        LiveView view(u"--overwrite --save " + U16(path));
        ASSERT_TRUE(view.Reading());
        WriteW(u"the new capture", 3);
        EXPECT_EQ(view.End(), kExitDone);
    }
    consumer::Reset();
    EXPECT_EQ(RunWatchOn(U16(path)), kExitDone);
    EXPECT_EQ(LinesWithoutTime(consumer::Written(Stream::Output)),
              std::vector<std::string>{Rest("Info", "the new capture")});
    std::filesystem::remove(path);
}

TEST_F(Watch, AClosedOutputEndsTheViewQuietlyWithTheSessionStopped) {
    struct Row {
        platform::Status status;
        std::uint32_t code;
        std::string error;
    };
    const Row rows[] = {
        {232, kExitOutputClosed, ""},  // the pipe is being closed
        {109, kExitOutputClosed, ""},  // the pipe has been closed
        {112, kExitFailed,
         "mervak-watch: writing the output failed: error 112\n"},  // a full disk is an error
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        consumer::Reset();
        LiveView view(u"");
        ASSERT_TRUE(view.Reading());
        consumer::FailWrites(Stream::Output, row.status);
        WriteW(u"nobody reads this", 3);
        view.Deliver();
        EXPECT_EQ(view.Join(), row.code);  // without Ctrl+C
        EXPECT_EQ(consumer::Written(Stream::Error), row.error);
        EXPECT_TRUE(consumer::RunningSessions().empty());
    }
}

// ---- The console ----------------------------------------------------------------
TEST_F(Watch, TheConsoleGetsAColourPerLogTypeUnlessTurnedOff) {
    constexpr std::uint16_t kConsoles = 0x17;  // grey on blue
    struct Row {
        const char* what;
        std::u16string args;
        const char16_t* noColor;             // NO_COLOR's value; null: not set
        std::vector<std::uint16_t> colours;  // Always, Exception, Critical, Info, Debug
    };
    const Row rows[] = {
        {"colours", u"", nullptr, {0x1F, 0x1C, 0x1D, 0x17, 0x18}},
        {"NO_COLOR empty", u"", u"", {0x1F, 0x1C, 0x1D, 0x17, 0x18}},
        {"--no-color", u"--no-color", nullptr, {kConsoles}},
        {"NO_COLOR set", u"", u"1", {kConsoles}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        consumer::Reset();
        consumer::SetConsole(Stream::Output, true, kConsoles);
        if (row.noColor != nullptr) consumer::SetEnvironment(u"NO_COLOR", row.noColor);
        LiveView view(row.args);
        ASSERT_TRUE(view.Reading());
        for (std::int32_t logType = 0; logType <= 4; ++logType) WriteW(u"\x1b[31mred?", logType);
        ASSERT_TRUE(view.Deliver());
        std::vector<std::uint16_t> colours;
        std::string text;
        for (const consumer::Write& write : consumer::Writes(Stream::Output)) {
            colours.push_back(write.attributes);
            text += write.text;
        }
        EXPECT_EQ(colours, row.colours);
        // Through the console's wide call, the escape shown, not obeyed.
        for (const std::string& line : LinesWithoutTime(text))
            EXPECT_NE(line.find("\\x1B[31mred?"), std::string::npos) << line;
        EXPECT_EQ(view.End(), kExitDone);
        std::uint16_t after = 0;
        ASSERT_TRUE(platform::ConsoleAttributes(Stream::Output, &after));
        EXPECT_EQ(after, kConsoles);  // the console's own colours again
    }
}

}  // namespace
}  // namespace mervak::viewer
