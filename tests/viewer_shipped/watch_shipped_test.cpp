// The shipped mervak-watch.exe end to end (shipped_watch.h): its own machine
// code runs, the shipped DLL beside it writes the events, and the tests
// check the exact lines it prints and the trace calls it makes with their
// arguments. Expected lines are formatted here, independently of the
// viewer, from each delivered record's process, thread and timestamp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "loader/standin_imports.h"
#include "pe_loader/pe_file.h"
#include "pe_loader/version_resource.h"
#include "platform/event_record.h"
#include "platform/standin/standin_consumer.h"
#include "platform/standin/trace_facility.h"
#include "platform/utf8_string.h"
#include "support/format_bytes.h"
#include "support/watch_lines.h"
#include "viewer_shipped/shipped_watch.h"

namespace mervak::test::shipped {
namespace {

namespace consumer = standin::consumer;

constexpr Guid kMervak = test::kMervakGuid;
using test::kLogTypeNames;
constexpr std::int64_t kFileTimeOfUnixEpoch = 116444736000000000;

// One message written through the DLL: ASCII text, as A or W.
struct Message {
    bool wide;
    std::int32_t logType;
    std::string text;
};

std::u16string Widened(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

void Write(const ShippedWatch& watch, const Message& message) {
    if (message.wide)
        watch.WriteW(Widened(message.text).c_str(), message.logType);
    else
        watch.WriteA(message.text.c_str(), message.logType);
}

// Every log type, A and W.
std::vector<Message> EveryLogType() {
    std::vector<Message> messages;
    for (std::int32_t logType = 0; logType < 5; ++logType) {
        messages.push_back({false, logType, std::string("8-bit ") + kLogTypeNames[logType] + " message"});
        messages.push_back({true, logType, std::string("UTF-16 ") + kLogTypeNames[logType] + " message"});
    }
    return messages;
}

std::vector<DeliveredRecord> MervakRecords() {
    std::vector<DeliveredRecord> records;
    for (const DeliveredRecord& record : RecordedTraceCalls().delivered)
        if (record.providerId == kMervak) records.push_back(record);
    return records;
}

std::string Stamp(std::int64_t fileTime, int offsetMinutes, const char* format, int fractionDigits) {
    const std::int64_t ticks =
        fileTime - kFileTimeOfUnixEpoch + std::int64_t{offsetMinutes} * 60 * 10'000'000;
    const std::time_t seconds = static_cast<std::time_t>(ticks / 10'000'000);
    std::tm calendar{};
    gmtime_r(&seconds, &calendar);
    char text[64];
    std::strftime(text, sizeof text, format, &calendar);
    const long fraction = static_cast<long>(ticks % 10'000'000);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%07ld", fraction);
    return std::string(text) + "." + std::string(digits, static_cast<std::size_t>(fractionDigits));
}

// A text line, as the README describes it; `shown` is the message as the
// viewer must print it.
std::string TextLine(const DeliveredRecord& record, int offsetMinutes, std::int32_t logType,
                     const std::string& shown) {
    return Stamp(record.timeStamp, offsetMinutes, "%Y-%m-%d %H:%M:%S", 3) +
           test::TextLineAfterTime(record.processId, record.threadId, kLogTypeNames[logType], shown) + "\n";
}

std::string JsonLine(const DeliveredRecord& record, std::int32_t logType, const std::string& message,
                     const char* encoding) {
    return "{\"time\":\"" + Stamp(record.timeStamp, 0, "%Y-%m-%dT%H:%M:%S", 7) +
           "Z\",\"pid\":" + std::to_string(record.processId) + ",\"tid\":" + std::to_string(record.threadId) +
           ",\"level\":" + std::to_string(logType) + ",\"logType\":\"" + kLogTypeNames[logType] +
           "\",\"message\":\"" + message + "\",\"encoding\":\"" + encoding + "\"}\n";
}

std::string TextLines(const std::vector<Message>& messages, int offsetMinutes,
                      const std::vector<DeliveredRecord>& records = MervakRecords()) {
    EXPECT_EQ(records.size(), messages.size());
    std::string lines;
    for (std::size_t i = 0; i < records.size() && i < messages.size(); ++i)
        lines += TextLine(records[i], offsetMinutes, messages[i].logType, messages[i].text);
    return lines;
}

using test::Summary;

// A folder of the test's own for files.
std::string Scratch(const std::string& name) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("mervak-watch-shipped-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

class ShippedWatchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(watch_.Loaded()); }

    // A live run: started, its session read, then each batch of messages
    // written and handed over as one buffer; then the console event.
    std::optional<pe::ProgramExit> Live(const std::u16string& arguments,
                                        const std::vector<std::vector<Message>>& buffers,
                                        std::uint32_t end = pe::kCtrlC) {
        watch_.Start(arguments);
        EXPECT_TRUE(watch_.AwaitConsumer()) << Errors();
        for (const auto& buffer : buffers) {
            for (const Message& message : buffer) Write(watch_, message);
            EXPECT_TRUE(watch_.DeliverBuffer());
        }
        pe::RaiseConsoleControl(end);
        return watch_.Wait();
    }

    ShippedWatch watch_;
};

// ---- Live ---------------------------------------------------------------------

TEST_F(ShippedWatchTest, LiveShowsEveryLogTypeAAndWAsLocalTimeLinesFlushedOncePerBuffer) {
    SetUtcOffsetMinutes(330);  // a zone of half hours
    const std::vector<Message> messages = EveryLogType();
    const std::vector<Message> first(messages.begin(), messages.begin() + 4);
    const std::vector<Message> second(messages.begin() + 4, messages.end());

    watch_.Start(u"");
    ASSERT_TRUE(watch_.AwaitConsumer()) << Errors();
    for (const Message& message : first) Write(watch_, message);
    EXPECT_EQ(Output(), "") << "nothing before the platform hands the buffer over";
    ASSERT_TRUE(watch_.DeliverBuffer());
    EXPECT_EQ(Output(), TextLines(first, 330));
    for (const Message& message : second) Write(watch_, message);
    ASSERT_TRUE(watch_.DeliverBuffer());
    pe::RaiseConsoleControl(pe::kCtrlC);
    const auto exit = watch_.Wait();

    ASSERT_TRUE(exit.has_value()) << "still running";
    EXPECT_EQ(exit->code, 0u);
    EXPECT_TRUE(exit->calledExitProcess);
    EXPECT_EQ(Output(), TextLines(messages, 330));
    EXPECT_EQ(Writes(Std::Output).size(), 2u) << "one write per buffer, not per event";
    EXPECT_EQ(Errors(), Summary(10, 0, 0, 0, 0));
    const std::vector<DeliveredRecord> records = MervakRecords();
    for (const DeliveredRecord& record : records) {
        EXPECT_EQ(record.processId, static_cast<std::uint32_t>(getpid()));
        EXPECT_EQ(record.threadId, records.front().threadId) << "all written on this thread";
    }
}

TEST_F(ShippedWatchTest, LiveSessionIsARealTimeSessionOfItsOwnEnablingTheProviderAndStoppedAtTheEnd) {
    const auto exit = Live(u"", {EveryLogType()});
    ASSERT_TRUE(exit.has_value());
    const TraceCalls calls = RecordedTraceCalls();

    ASSERT_EQ(calls.starts.size(), 1u);
    const StartTraceCall& start = calls.starts[0];
    EXPECT_EQ(start.name, kSessionName);
    EXPECT_EQ(start.status, 0u);
    const EventTraceProperties& properties = start.properties;
    EXPECT_EQ(properties.logFileMode, kEventTraceRealTimeMode) << "real time, no file";
    EXPECT_NE(properties.wnode.flags & kWnodeFlagTracedGuid, 0u);
    EXPECT_EQ(properties.logFileNameOffset, 0u);
    EXPECT_GE(properties.loggerNameOffset, sizeof(EventTraceProperties));
    EXPECT_GE(start.blockSize, properties.loggerNameOffset + (kSessionName.size() + 1) * 2)
        << "the block holds the name the platform writes back";
    EXPECT_EQ(properties.flushTimer, 1u) << "buffers reach the viewer within a second";
    EXPECT_EQ(properties.bufferSize, 128u) << "KB: room for the largest event and its extended items";
    EXPECT_EQ(properties.wnode.clientContext, 1u) << "the performance counter's clock";

    ASSERT_EQ(calls.enables.size(), 1u);
    const EnableTraceCall& enable = calls.enables[0];
    EXPECT_TRUE(enable.providerId == kMervak);
    EXPECT_EQ(enable.controlCode, kEventControlCodeEnableProvider);
    EXPECT_EQ(enable.level, 255) << "every log type, as the platform reads levels";
    EXPECT_EQ(enable.matchAnyKeyword, 0u);
    EXPECT_EQ(enable.matchAllKeyword, 0u);
    EXPECT_TRUE(enable.filters.empty());

    ASSERT_EQ(calls.opens.size(), 1u);
    EXPECT_EQ(calls.opens[0].loggerName, kSessionName);
    EXPECT_EQ(calls.opens[0].processTraceMode, kProcessTraceModeRealTime | kProcessTraceModeEventRecord);
    EXPECT_TRUE(calls.opens[0].eventRecordCallback);
    EXPECT_TRUE(calls.opens[0].bufferCallback);
    EXPECT_EQ(calls.processTraceResults, std::vector<std::uint32_t>{0});
    EXPECT_EQ(calls.closeTraces, 1);

    std::vector<std::uint32_t> stops;
    for (const ControlTraceCall& control : calls.controls) {
        EXPECT_EQ(control.name, kSessionName);
        EXPECT_GE(control.blockSize, sizeof(EventTraceProperties));
        if (control.code == kEventTraceControlStop) stops.push_back(control.status);
    }
    EXPECT_EQ(stops, std::vector<std::uint32_t>{0}) << "stopped once";
    EXPECT_TRUE(consumer::RunningSessions().empty());
}

TEST_F(ShippedWatchTest, LevelEnablesTheSessionAtThatLevelAndShowsThoseLogTypes) {
    const struct {
        std::u16string arguments;
        int level;
    } cases[] = {{u"--level 1", 1}, {u"--level=3", 3}, {u"--level Info", 3}, {u"--level 255", 255}};
    for (const auto& [arguments, level] : cases) {
        SCOPED_TRACE(std::string(arguments.begin(), arguments.end()));
        watch_.Reset();
        std::vector<Message> shown;
        for (const Message& message : EveryLogType())
            if (message.logType <= level) shown.push_back(message);
        const auto exit = Live(arguments, {EveryLogType()});
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(exit->code, 0u);
        const TraceCalls calls = RecordedTraceCalls();
        ASSERT_EQ(calls.enables.size(), 1u);
        EXPECT_EQ(calls.enables[0].level, level);
        EXPECT_EQ(Output(), TextLines(shown, 0));
        EXPECT_EQ(Errors(), Summary(static_cast<int>(shown.size()), 0, 0, 0, 0));
    }
}

TEST_F(ShippedWatchTest, JsonIsOneObjectPerLineWithUtcTimeToTheTickAndTheEncoding) {
    SetUtcOffsetMinutes(-300);  // JSON ignores the zone
    const std::vector<Message> messages = EveryLogType();
    const auto exit = Live(u"--json", {messages});
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 0u);
    const std::vector<DeliveredRecord> records = MervakRecords();
    ASSERT_EQ(records.size(), messages.size());
    std::string expected;
    for (std::size_t i = 0; i < records.size(); ++i)
        expected +=
            JsonLine(records[i], messages[i].logType, messages[i].text, messages[i].wide ? "utf-16" : "ansi");
    EXPECT_EQ(Output(), expected);
    EXPECT_EQ(Errors(), Summary(10, 0, 0, 0, 0));
}

// What a message may hold, as the viewer must show it: no message drives the
// terminal, UTF-16 is shown as written, 8-bit text through the ANSI code
// page (the stand-in's is Windows-1252).
TEST_F(ShippedWatchTest, MessagesAreShownSafelyAndAsWritten) {
    const struct {
        const char* what;
        std::u16string wide;  // written as W when not empty
        std::string narrow;   // else as A
        std::string text;     // the line's message
        std::string json;     // the JSON's message
    } cases[] = {
        {"escape sequence", u"red \x1B[31m!", "", "red \\x1B[31m!", "red \\u001b[31m!"},
        {"tab kept, other C0 escaped", u"a\tb\rc\x7F", "", "a\tb\\x0Dc\\x7F", "a\\tb\\rc\\u007f"},
        {"C1 control", u"x\u009By", "", "x\\x9By", "x\\u009by"},
        {"non-BMP", u"clef \U0001D11E", "", "clef \xF0\x9D\x84\x9E", "clef \xF0\x9D\x84\x9E"},
        {"lone surrogates", std::u16string(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDC00), "",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"},
        {"ANSI code page", u"", "\x80 5 \xE9t\xE9", "\xE2\x82\xAC 5 \xC3\xA9t\xC3\xA9",
         "\xE2\x82\xAC 5 \xC3\xA9t\xC3\xA9"},
        {"ANSI's C1 control", u"",
         "a\x81"
         "b",
         "a\\x81b", "a\\u0081b"},
        {"empty", u"", "", "", ""},
    };
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        watch_.Reset();
        watch_.Start(json ? u"--json" : u"");
        ASSERT_TRUE(watch_.AwaitConsumer());
        for (const auto& c : cases) {
            if (!c.wide.empty())
                watch_.WriteW(c.wide.c_str(), 3);
            else
                watch_.WriteA(c.narrow.c_str(), 3);
        }
        ASSERT_TRUE(watch_.DeliverBuffer());
        pe::RaiseConsoleControl(pe::kCtrlC);
        ASSERT_TRUE(watch_.Wait().has_value());
        const std::vector<DeliveredRecord> records = MervakRecords();
        ASSERT_EQ(records.size(), std::size(cases));
        std::string expected;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const char* encoding = cases[i].wide.empty() ? "ansi" : "utf-16";
            expected += json ? JsonLine(records[i], 3, cases[i].json, encoding)
                             : TextLine(records[i], 0, 3, cases[i].text);
        }
        EXPECT_EQ(Output(), expected);
    }
}

// The session's clock is the counter's: each buffer's times are moved by
// what the system clock has stepped since the session started, as the
// buffer arrives.
TEST_F(ShippedWatchTest, LiveTimesFollowTheSystemClockWhenItSteps) {
    constexpr std::int64_t kStep = -90LL * 60 * 10'000'000;  // set back an hour and a half
    const std::vector<Message> before = {{true, 3, "before the step"}};
    const std::vector<Message> after = {{true, 3, "after the step"}, {false, 2, "and this"}};
    watch_.Start(u"--json");
    ASSERT_TRUE(watch_.AwaitConsumer()) << Errors();
    for (const Message& message : before) Write(watch_, message);
    ASSERT_TRUE(watch_.DeliverBuffer());
    SetSystemClockStep(kStep);
    for (const Message& message : after) Write(watch_, message);
    ASSERT_TRUE(watch_.DeliverBuffer());
    pe::RaiseConsoleControl(pe::kCtrlC);
    ASSERT_TRUE(watch_.Wait().has_value());
    std::vector<DeliveredRecord> records = MervakRecords();
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t i = 1; i < records.size(); ++i) records[i].timeStamp += kStep;
    EXPECT_EQ(Output(), JsonLine(records[0], 3, "before the step", "utf-16") +
                            JsonLine(records[1], 3, "after the step", "utf-16") +
                            JsonLine(records[2], 2, "and this", "ansi"));
}

// Each year's own offset, from the zone's rules for that year.
TEST_F(ShippedWatchTest, LocalTimesTakeTheZonesRulesOfTheirYear) {
    SetUtcOffsetMinutes(60);
    SetUtcOffsetMinutesInYear(2019, 240);
    SetUtcOffsetMinutesInYear(2020, 180);
    standin::Session capture;
    capture.EnableProvider(kMervak, 0);
    watch_.WriteW(u"then", 3);
    watch_.WriteW(u"later", 3);
    std::vector<standin::ReceivedEvent> events = capture.TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    events[0].timeStamp = 132'069'744'000'000'000;  // 2019-07-07 12:00:00 UTC
    events[1].timeStamp = 132'386'832'000'000'000;  // 2020-07-08 12:00:00 UTC
    const std::string path = Scratch("years.etl");
    consumer::WriteCapture(path, {events});
    const auto exit = watch_.Run(Widened(path));
    ASSERT_TRUE(exit.has_value());
    const std::string output = Output();
    EXPECT_EQ(output.substr(0, 24), "2019-07-07 16:00:00.000 ") << output;
    const std::size_t second = output.find('\n') + 1;
    EXPECT_EQ(output.substr(second, 24), "2020-07-08 15:00:00.000 ") << output;
    std::filesystem::remove(path);
}

// 65,000 bytes, and the largest message the DLL writes in UTF-16 (the
// platform's event limit less the header, 9 bytes of traits, 16 of "Info"
// metadata and the NUL), which the session's 128 KB buffers hold with
// their extended items.
TEST_F(ShippedWatchTest, TheLargestMessagesAreShownWhole) {
    const std::size_t largestWide = (standin::kMaxEventDataBytes - 9 - 16 - 2) / 2;
    for (const Message& message :
         {Message{false, 3, std::string(65000, 'm')}, Message{true, 3, std::string(largestWide, 'w')}}) {
        SCOPED_TRACE(message.text.size());
        watch_.Reset();
        const auto exit = Live(u"", {{message}});
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(Output(), TextLines({message}, 0));
        EXPECT_EQ(Errors(), Summary(1, 0, 0, 0, 0));
    }
}

// ---- Processes ------------------------------------------------------------------

// Events of two other processes: the DLL's own, written before the
// viewer's session exists, as if written there.
std::vector<standin::ReceivedEvent> WrittenByOtherProcesses(const ShippedWatch& watch) {
    standin::Session capture;
    capture.EnableProvider(kMervak, 0);
    watch.WriteA("from process 4242", 1);
    watch.WriteW(u"from process 4343", 2);
    std::vector<standin::ReceivedEvent> written = capture.TakeEvents();
    EXPECT_EQ(written.size(), 2u);
    if (written.size() == 2) {
        written[0].processId = 4242;
        written[1].processId = 4343;
    }
    return written;
}

// The session enables the provider for every process, with no PID filter,
// which the platform applies only to the processes running at the enable:
// a host that registers later is seen. The viewer keeps those asked for.
TEST_F(ShippedWatchTest, PidShowsOnlyThoseProcessesFilteredInTheViewerFromASessionOfEveryProcess) {
    const auto self = static_cast<std::uint32_t>(getpid());
    const struct {
        std::u16string arguments;
        std::vector<std::string> shown;
    } cases[] = {
        {u"--pid 4242", {"from process 4242"}},
        {u"--pid=4343 --pid " + Widened(std::to_string(self)), {"from process 4343", "from this process"}},
        {u"--pid 99", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.arguments.begin(), c.arguments.end()));
        watch_.Reset();
        const std::vector<standin::ReceivedEvent> others = WrittenByOtherProcesses(watch_);
        watch_.Start(c.arguments);
        ASSERT_TRUE(watch_.AwaitConsumer()) << Errors();
        for (const standin::ReceivedEvent& event : others) consumer::Inject(kSessionName, event);
        watch_.WriteA("from this process", 3);
        ASSERT_TRUE(watch_.DeliverBuffer());
        pe::RaiseConsoleControl(pe::kCtrlC);
        const auto exit = watch_.Wait();
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(exit->code, 0u);

        const TraceCalls calls = RecordedTraceCalls();
        ASSERT_EQ(calls.enables.size(), 1u);
        EXPECT_TRUE(calls.enables[0].filters.empty()) << "no PID filter in the session";
        ASSERT_TRUE(calls.enables[0].parameters.has_value());
        EXPECT_EQ(calls.enables[0].parameters->version, kEnableTraceParametersVersion2);
        EXPECT_EQ(calls.enables[0].parameters->filterDescCount, 0u);
        EXPECT_EQ(calls.enables[0].level, 255);

        std::string shown;
        for (const DeliveredRecord& record : MervakRecords()) {
            const std::string& message = record.processId == 4242   ? "from process 4242"
                                         : record.processId == 4343 ? "from process 4343"
                                                                    : "from this process";
            if (std::find(c.shown.begin(), c.shown.end(), message) == c.shown.end()) continue;
            const std::int32_t logType = record.level;
            shown += TextLine(record, 0, logType, message);
        }
        EXPECT_EQ(Output(), shown);
        const int kept = static_cast<int>(c.shown.size());
        EXPECT_EQ(Errors(), Summary(kept, 0, 0, 0, 0, 0, 3 - kept));
    }
}

// The platform's notices of losses in a real-time stream are its own, not
// another provider's events.
TEST_F(ShippedWatchTest, ALostEventNoticeIsCountedApartFromOtherProviders) {
    watch_.Start(u"");
    ASSERT_TRUE(watch_.AwaitConsumer()) << Errors();
    for (const std::uint8_t opcode : {std::uint8_t{32}, std::uint8_t{33}}) {
        standin::ReceivedEvent notice;
        notice.providerId = platform::kLostEventGuid;
        notice.descriptor.opcode = opcode;
        consumer::Inject(kSessionName, notice);
    }
    watch_.WriteA("after the notices", 3);
    consumer::SetLosses(kSessionName, {4, 1});
    ASSERT_TRUE(watch_.DeliverBuffer());
    pe::RaiseConsoleControl(pe::kCtrlC);
    const auto exit = watch_.Wait();
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 0u);
    EXPECT_EQ(Output(), TextLines({{false, 3, "after the notices"}}, 0));
    const std::string errors = Errors();
    EXPECT_TRUE(errors.ends_with(Summary(1, 0, 0, 4, 1, 2, 0))) << errors;
    int notices = 0;
    for (const DeliveredRecord& record : RecordedTraceCalls().delivered)
        notices += record.providerId == platform::kLostEventGuid;
    EXPECT_EQ(notices, 2) << "delivered to the program as the platform's records";
}

// A capture holds every level its own session enabled; the viewer's level
// filter alone keeps the rest out.
TEST_F(ShippedWatchTest, ACaptureAtAHigherLevelShowsOnlyTheLevelAskedForAndCountsTheRest) {
    const std::string path = Scratch("every-level.etl");
    standin::Session capture;
    capture.EnableProvider(kMervak, 4);
    const std::vector<Message> messages = EveryLogType();
    for (const Message& message : messages) Write(watch_, message);
    const std::vector<standin::ReceivedEvent> events = capture.TakeEvents();
    ASSERT_EQ(events.size(), messages.size());
    consumer::WriteCapture(path, {events});
    std::vector<DeliveredRecord> written;
    std::vector<Message> shown;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (messages[i].logType > 2) continue;
        written.push_back({events[i].processId, events[i].threadId, events[i].timeStamp, events[i].providerId,
                           events[i].descriptor.level});
        shown.push_back(messages[i]);
    }

    const auto exit = watch_.Run(u"--level 2 " + Widened(path));
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 0u) << Errors();
    EXPECT_EQ(Output(), TextLines(shown, 0, written));
    EXPECT_EQ(Errors(), Summary(6, 0, 0, 0, 0, 0, 4));
}

// ---- Captures ---------------------------------------------------------------------

// A capture of two buffers: the DLL's events, one of another provider and
// one whose metadata is cut short; the header says 3 events and 1 buffer
// were lost.
std::vector<standin::ReceivedEvent> WriteCaptureFile(const ShippedWatch& watch, const std::string& path,
                                                     const std::vector<Message>& messages) {
    standin::Session capture;
    capture.EnableProvider(kMervak, 0);
    for (const Message& message : messages) Write(watch, message);
    std::vector<standin::ReceivedEvent> events = capture.TakeEvents();
    EXPECT_EQ(events.size(), messages.size());
    standin::ReceivedEvent other = events.front();
    other.providerId = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    standin::ReceivedEvent cutShort = events.front();
    cutShort.eventMetadata.resize(3);
    const std::size_t half = events.size() / 2;
    std::vector<standin::ReceivedEvent> first(events.begin(),
                                              events.begin() + static_cast<std::ptrdiff_t>(half));
    first.push_back(other);
    std::vector<standin::ReceivedEvent> second(events.begin() + static_cast<std::ptrdiff_t>(half),
                                               events.end());
    second.insert(second.begin(), cutShort);
    consumer::WriteCapture(path, {first, second}, {3, 1});
    return events;
}

TEST_F(ShippedWatchTest, ACaptureShowsItsMervakEventsAndCountsTheOthersAndItsLosses) {
    const std::string path = Scratch("capture.etl");
    const std::vector<Message> messages = EveryLogType();
    std::vector<DeliveredRecord> written;
    for (const standin::ReceivedEvent& event : WriteCaptureFile(watch_, path, messages))
        written.push_back(
            {event.processId, event.threadId, event.timeStamp, event.providerId, event.descriptor.level});

    const auto exit = watch_.Run(Widened(path));
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 0u);
    EXPECT_EQ(Output(), TextLines(messages, 0, written));
    EXPECT_EQ(Errors(), Summary(10, 1, 1, 3, 1));

    const TraceCalls calls = RecordedTraceCalls();
    EXPECT_TRUE(calls.starts.empty()) << "a capture needs no session";
    ASSERT_EQ(calls.opens.size(), 1u);
    EXPECT_EQ(calls.opens[0].logFileName, Widened(path));
    EXPECT_TRUE(calls.opens[0].loggerName.empty());
    EXPECT_EQ(calls.opens[0].processTraceMode, kProcessTraceModeEventRecord);
    EXPECT_EQ(calls.buffersDelivered, 3) << "the platform's header buffer, then the capture's two";
    EXPECT_EQ(calls.closeTraces, 1);
}

TEST_F(ShippedWatchTest, SaveWritesTheLiveSessionToAFileThatReadsBackToTheSameLines) {
    const std::string path = Scratch("saved.etl");
    std::filesystem::remove(path);
    const std::vector<Message> messages = EveryLogType();
    const auto live = Live(u"--save " + Widened(path), {messages});
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->code, 0u);
    const std::string shown = Output();
    EXPECT_EQ(shown, TextLines(messages, 0));

    const TraceCalls calls = RecordedTraceCalls();
    ASSERT_EQ(calls.starts.size(), 1u);
    const StartTraceCall& start = calls.starts[0];
    EXPECT_EQ(start.properties.logFileMode, kEventTraceRealTimeMode | kEventTraceFileModeSequential)
        << "the documented real-time-plus-file mode";
    EXPECT_GE(start.properties.logFileNameOffset, sizeof(EventTraceProperties));
    EXPECT_EQ(start.logFileName, Widened(path));

    watch_.Reset();
    const auto read = watch_.Run(Widened(path));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->code, 0u) << Errors();
    EXPECT_EQ(Output(), shown);
    EXPECT_EQ(Errors(), Summary(10, 0, 0, 0, 0));
}

// ---- Systems without provider traits, and other writers' metadata ----------------

// Where provider traits cannot be set (Windows 8, and 8.1 without its
// TraceLogging update), the platform ignores the descriptors' types: the
// traits, the event metadata and the message arrive as user data, with no
// metadata item, on the TraceLogging channel (11).
// https://learn.microsoft.com/en-us/windows/win32/api/evntprov/ne-evntprov-event_info_class
TEST_F(ShippedWatchTest, LiveShowsTheDllsEventsWhereProviderTraitsCannotBeSet) {
    ASSERT_EQ(standin::Calls().eventRegister, 0) << "needs a fresh process: run it through ctest";
    standin::FailEventSetInformation(standin::kErrorNotSupported);  // as Windows 8 answers
    standin::Session beside;
    beside.EnableProvider(kMervak, 0);
    const std::vector<Message> messages = EveryLogType();
    const auto exit = Live(u"", {messages});
    standin::FailEventSetInformation(platform::kSuccess);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 0u);
    const std::vector<standin::ReceivedEvent> delivered = beside.Events();
    ASSERT_EQ(delivered.size(), messages.size());
    for (const standin::ReceivedEvent& event : delivered) {
        EXPECT_FALSE(event.typedBlocks) << "every block delivered as user data";
        EXPECT_EQ(event.descriptor.channel, 11);
    }
    EXPECT_EQ(Output(), TextLines(messages, 0));
    EXPECT_EQ(Errors(), Summary(10, 0, 0, 0, 0));
}

// The event as such a system records it: traits (u16 size 9, "Mervak" NUL),
// metadata (u16 size, tag 0, "Mervak" NUL, the log type's name NUL, in-type)
// and the message with its NUL, laid out by hand.
standin::ReceivedEvent InUserData(standin::ReceivedEvent event, const Message& message) {
    const LogTypeRow& row = kLogTypes[static_cast<std::size_t>(message.logType)];
    Bytes data = kTraits;
    const Bytes metadata = EventMetadata(row, message.wide ? kUnicodeString : kAnsiString);
    data.insert(data.end(), metadata.begin(), metadata.end());
    for (const char c : message.text) {
        data.push_back(static_cast<std::uint8_t>(c));
        if (message.wide) data.push_back(0);
    }
    data.insert(data.end(), message.wide ? 2 : 1, 0);
    event.typedBlocks = false;
    event.providerMetadata.clear();
    event.eventMetadata.clear();
    event.registeredTraits.clear();
    event.userData = data;
    return event;
}

TEST_F(ShippedWatchTest, ACaptureMadeWhereProviderTraitsCannotBeSetShowsItsEvents) {
    const std::string path = Scratch("no-traits.etl");
    const std::vector<Message> messages = EveryLogType();
    standin::Session capture;
    capture.EnableProvider(kMervak, 0);
    for (const Message& message : messages) Write(watch_, message);
    const std::vector<standin::ReceivedEvent> written = capture.TakeEvents();
    ASSERT_EQ(written.size(), messages.size());
    std::vector<standin::ReceivedEvent> events;
    std::vector<DeliveredRecord> shown;
    for (std::size_t i = 0; i < written.size(); ++i) {
        events.push_back(InUserData(written[i], messages[i]));
        shown.push_back({written[i].processId, written[i].threadId, written[i].timeStamp,
                         written[i].providerId, written[i].descriptor.level});
    }
    standin::ReceivedEvent traitsPastTheEnd = events.front();
    traitsPastTheEnd.userData.resize(5);
    standin::ReceivedEvent offTheChannel = events.front();
    offTheChannel.descriptor.channel = 0;
    events.push_back(traitsPastTheEnd);
    events.push_back(offTheChannel);
    consumer::WriteCapture(path, {events});

    const auto exit = watch_.Run(Widened(path));
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 0u) << Errors();
    EXPECT_EQ(Output(), TextLines(messages, 0, shown));
    EXPECT_EQ(Errors(), Summary(10, 0, 2, 0, 0));
}

// Metadata as other writers of the GUID encode it, byte by byte from the
// published encoding (TraceLoggingProvider.h, "How to encode metadata"):
// a single string with tags or an out-type (UTF-8, JSON and XML make 8-bit
// text UTF-8), NUL-terminated or counted (in-types 22 and 23), is shown,
// anything else is undecodable.
TEST_F(ShippedWatchTest, TaggedMetadataOfASingleStringIsShownAndOtherShapesCountedUndecodable) {
    const struct {
        const char* what;
        Message message;
        Bytes metadata;
        std::string text;  // as the text line shows it; empty: undecodable
        std::string json;
        const char* encoding;
        Bytes payload = {};  // empty: as the DLL wrote it
    } cases[] = {
        {"two-byte event tag, out-type and field tag",
         {true, 3, "tagged"},
         {20, 0, 0x81, 0x02, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x81, 0x82, 0x8A, 0x3C},
         "tagged",
         "tagged",
         "utf-16"},
        {"four-byte event tag",
         {true, 3, "four"},
         {19, 0, 0x81, 0x82, 0x83, 0x04, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x01},
         "four",
         "four",
         "utf-16"},
        {"out-type UTF-8",
         {false, 3, "caf\xC3\xA9 \xC2\x9B"},
         {17, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x82, 0x23},
         "caf\xC3\xA9 \\x9B",
         "caf\xC3\xA9 \\u009b",
         "utf-8"},
        {"out-type JSON: UTF-8",
         {false, 3, "{\"k\":\"\xC3\xA9\"}"},
         {17, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x82, 0x0C},
         "{\"k\":\"\xC3\xA9\"}",
         "{\\\"k\\\":\\\"\xC3\xA9\\\"}",
         "utf-8"},
        {"out-type XML: UTF-8",
         {false, 3, "<a>\xC3\xA9</a>"},
         {17, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x82, 0x0B},
         "<a>\xC3\xA9</a>",
         "<a>\xC3\xA9</a>",
         "utf-8"},
        {"a counted UTF-16 string",
         {true, 3, "counted"},
         {16, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x16},
         "hi",
         "hi",
         "utf-16",
         {4, 0, 'h', 0, 'i', 0}},
        {"a counted 8-bit string, out-type XML",
         {false, 3, "counted"},
         {17, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x97, 0x0B},
         "<\xC3\xA9>",
         "<\xC3\xA9>",
         "utf-8",
         {4, 0, '<', 0xC3, 0xA9, '>'}},
        {"a custom field",
         {false, 3, "custom"},
         {19, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x62, 0x01, 0x00, 0x12},
         "",
         "",
         ""},
        {"two fields",
         {false, 3, "two"},
         {19, 0, 0, 'M', 'e', 'r', 'v', 'a', 'k', 0, 'I', 'n', 'f', 'o', 0, 0x02, 'B', 0, 0x02},
         "",
         "",
         ""},
    };
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        watch_.Reset();
        std::vector<standin::ReceivedEvent> events;
        {
            standin::Session capture;
            capture.EnableProvider(kMervak, 0);
            for (const auto& c : cases) Write(watch_, c.message);
            events = capture.TakeEvents();
        }
        ASSERT_EQ(events.size(), std::size(cases));
        watch_.Start(json ? u"--json" : u"");
        ASSERT_TRUE(watch_.AwaitConsumer()) << Errors();
        for (std::size_t i = 0; i < events.size(); ++i) {
            ASSERT_EQ(cases[i].metadata[0], cases[i].metadata.size()) << cases[i].what;
            events[i].eventMetadata = cases[i].metadata;
            if (!cases[i].payload.empty()) events[i].userData = cases[i].payload;
            consumer::Inject(kSessionName, events[i]);
        }
        ASSERT_TRUE(watch_.DeliverBuffer());
        pe::RaiseConsoleControl(pe::kCtrlC);
        ASSERT_TRUE(watch_.Wait().has_value());

        const std::vector<DeliveredRecord> records = MervakRecords();
        ASSERT_EQ(records.size(), std::size(cases));
        std::string expected;
        int shown = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (cases[i].text.empty()) continue;
            ++shown;
            expected += json ? JsonLine(records[i], 3, cases[i].json, cases[i].encoding)
                             : TextLine(records[i], 0, 3, cases[i].text);
        }
        EXPECT_EQ(Output(), expected);
        EXPECT_EQ(Errors(), Summary(shown, 0, 2, 0, 0));
    }
}

// ---- Ends -------------------------------------------------------------------------

TEST_F(ShippedWatchTest, EachConsoleEndStopsTheSessionAndPrintsTheSummary) {
    for (const std::uint32_t end :
         {pe::kCtrlC, pe::kCtrlBreak, pe::kCtrlClose, pe::kCtrlLogoff, pe::kCtrlShutdown}) {
        SCOPED_TRACE(end);
        watch_.Reset();
        const std::vector<Message> messages = {{true, 3, "before the end"}};
        const auto exit = Live(u"", {messages}, end);
        ASSERT_TRUE(exit.has_value()) << "still running";
        EXPECT_EQ(exit->code, 0u);
        EXPECT_EQ(Output(), TextLines(messages, 0));
        EXPECT_EQ(Errors(), Summary(1, 0, 0, 0, 0));
        int stops = 0;
        for (const ControlTraceCall& control : RecordedTraceCalls().controls)
            stops += control.code == kEventTraceControlStop && control.name == kSessionName;
        EXPECT_EQ(stops, 1);
        EXPECT_TRUE(consumer::RunningSessions().empty());
    }
}

TEST_F(ShippedWatchTest, GrowingLossesArePrintedAsTheyHappenAndInTheSummary) {
    watch_.Start(u"");
    ASSERT_TRUE(watch_.AwaitConsumer());
    consumer::SetLosses(kSessionName, {5, 2});
    const std::string marker =
        "mervak-watch: the session is losing events: lost so far: 5, buffers lost: 2\n";
    EXPECT_TRUE(pe::AwaitKernelState([&] { return Errors() == marker; }, std::chrono::seconds(10)))
        << Errors();
    pe::RaiseConsoleControl(pe::kCtrlC);
    const auto exit = watch_.Wait();
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(Errors(), marker + Summary(0, 0, 0, 5, 2));
    int queries = 0;
    for (const ControlTraceCall& control : RecordedTraceCalls().controls)
        queries += control.code == kEventTraceControlQuery && control.name == kSessionName;
    EXPECT_GE(queries, 1);
}

// Past 64 sessions the viewer asks again with the count the platform gave,
// and again while the count fills the blocks, so a stale session listed 70th
// is stopped too.
TEST_F(ShippedWatchTest, SessionsPast64AreListedAndAStaleOneAmongThemIsStopped) {
    for (int i = 0; i < 69; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Foreign-%03d", i);  // listed before MervakWatch-*
        consumer::AddForeignSession(Widened(name));
    }
    consumer::AddForeignSession(u"MervakWatch-111");  // the 70th, its viewer ended
    ASSERT_EQ(consumer::RunningSessions().size(), 70u);
    ASSERT_EQ(consumer::RunningSessions().back(), u"MervakWatch-111");

    const auto exit = Live(u"", {});
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(Errors(),
              "mervak-watch: stopped the session MervakWatch-111, left by a viewer that has ended\n" +
                  Summary(0, 0, 0, 0, 0));
    EXPECT_EQ(RecordedTraceCalls().queryAllTracesCounts, (std::vector<std::uint32_t>{64, 70, 140}));
    EXPECT_EQ(consumer::RunningSessions().size(), 69u);
}

// A session named with its viewer's creation time is stale once the process
// with that id was created at another time.
TEST_F(ShippedWatchTest, AStaleSessionIsToldByItsViewersCreationTimeThoughItsIdWasReused) {
    consumer::AddForeignSession(u"MervakWatch-555-1000");  // its viewer runs
    SetProcess(555, ProcessState::Running, 1000);
    consumer::AddForeignSession(u"MervakWatch-666-1000");  // the id is another process's now
    SetProcess(666, ProcessState::Running, 2000);
    consumer::AddForeignSession(u"MervakWatch-777-1000");  // a viewer we may not open still runs
    SetProcess(777, ProcessState::Protected, 2000);

    const auto exit = Live(u"", {});
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(Errors(),
              "mervak-watch: stopped the session MervakWatch-666-1000, left by a viewer that has ended\n" +
                  Summary(0, 0, 0, 0, 0));
    EXPECT_EQ(consumer::RunningSessions(),
              (std::vector<std::u16string>{u"MervakWatch-555-1000", u"MervakWatch-777-1000"}));
}

// logman stop, while ProcessTrace runs and before it starts: the summary,
// a line that says so, exit code 0.
TEST_F(ShippedWatchTest, ASessionStoppedByAnotherProgramEndsTheViewSayingSo) {
    const std::string stopped =
        "mervak-watch: the session " + platform::Utf8Of(kSessionName) + " was stopped by another program\n";
    watch_.Start(u"");
    ASSERT_TRUE(watch_.AwaitConsumer()) << Errors();
    platform::SessionLosses losses{};
    ASSERT_EQ(platform::StopSession(kSessionName.c_str(), &losses), 0u);
    auto exit = watch_.Wait();
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 0u);
    EXPECT_EQ(Errors(), stopped + Summary(0, 0, 0, 0, 0));

    watch_.Reset();
    consumer::StopFromOutsideBefore(consumer::Call::ProcessEvents);
    exit = watch_.Run(u"");
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 0u);
    EXPECT_EQ(Errors(), stopped + Summary(0, 0, 0, 0, 0));
    EXPECT_EQ(RecordedTraceCalls().processTraceResults, std::vector<std::uint32_t>{4201});
}

// An earlier capture is refused unless --overwrite, before any session.
TEST_F(ShippedWatchTest, AnExistingSaveFileIsRefusedUntouchedWithoutOverwrite) {
    const std::string path = Scratch("earlier.etl");
    std::ofstream(path) << "an earlier capture";
    const auto exit = watch_.Run(u"--save " + Widened(path));
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 8u);
    EXPECT_EQ(Errors(), "mervak-watch: " + path + " exists: give --overwrite to replace it\n");
    EXPECT_TRUE(RecordedTraceCalls().starts.empty());
    std::ifstream file(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "an earlier capture");
    std::filesystem::remove(path);
}

TEST_F(ShippedWatchTest, StaleSessionsOfEndedViewersAreStoppedAtStartAndNoOther) {
    consumer::AddForeignSession(u"MervakWatch-111");  // its viewer has ended
    consumer::AddForeignSession(u"MervakWatch-222");
    SetProcess(222, ProcessState::Running);
    consumer::AddForeignSession(u"MervakWatch-333");  // a viewer we may not open still runs
    SetProcess(333, ProcessState::Protected);
    consumer::AddForeignSession(u"MervakWatch-444");
    SetProcess(444, ProcessState::Exited);
    consumer::AddForeignSession(u"Other-111");

    const auto exit = Live(u"", {});
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(Errors(),
              "mervak-watch: stopped the session MervakWatch-111, left by a viewer that has ended\n"
              "mervak-watch: stopped the session MervakWatch-444, left by a viewer that has ended\n" +
                  Summary(0, 0, 0, 0, 0));
    const std::vector<std::u16string> running = consumer::RunningSessions();
    EXPECT_EQ(running, (std::vector<std::u16string>{u"MervakWatch-222", u"MervakWatch-333", u"Other-111"}));
    EXPECT_EQ(RecordedTraceCalls().queryAllTracesCounts, std::vector<std::uint32_t>{64});
}

// ---- Errors -------------------------------------------------------------------------

TEST_F(ShippedWatchTest, EachFailureIsOneLineWithItsExitCodeAndLeavesNoSession) {
    const std::string missing = Scratch("missing.etl");
    const std::string junk = Scratch("junk.etl");
    std::ofstream(junk) << "not a capture";
    const std::string unwritable = Scratch("no-such-folder/saved.etl");
    const struct {
        const char* what;
        std::u16string arguments;
        consumer::Call failing;
        std::uint32_t status;
        std::uint32_t code;
        std::string line;
    } cases[] = {
        {"not elevated", u"", consumer::Call::StartSession, kErrorAccessDenied, 3,
         "mervak-watch: access denied: run it from an elevated prompt, as an administrator or a member of "
         "Performance Log Users\n"},
        {"no session slot", u"", consumer::Call::StartSession, kErrorNoSystemResources, 4,
         "mervak-watch: no trace session is free: the system's limit (its EtwMaxLoggers setting, 32 to 256, "
         "64 by default) is reached; 'logman query -ets' lists the sessions, 'logman stop NAME -ets' stops "
         "one\n"},
        {"eight sessions enable the provider", u"", consumer::Call::EnableProvider, kErrorNoSystemResources,
         1,
         "mervak-watch: enabling the provider failed: eight trace sessions already enable it, the most a "
         "provider may have; 'logman query -ets' lists the sessions, 'logman stop NAME -ets' stops one\n"},
        {"missing capture", Widened(missing), consumer::Call::ProcessEvents, 0, 5,
         "mervak-watch: cannot open " + missing + ": no such file\n"},
        {"not a capture", Widened(junk), consumer::Call::ProcessEvents, 0, 5,
         "mervak-watch: " + junk + " is not a trace capture (error 11)\n"},
        {"save path not creatable", u"--save " + Widened(unwritable), consumer::Call::ProcessEvents, 0, 6,
         "mervak-watch: cannot create " + unwritable + " (error 3)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        watch_.Reset();
        if (c.status != 0) consumer::Fail(c.failing, c.status);
        const auto exit = watch_.Run(c.arguments);
        ASSERT_TRUE(exit.has_value()) << "still running";
        EXPECT_EQ(exit->code, c.code);
        EXPECT_EQ(Errors(), c.line);
        EXPECT_EQ(Output(), "");
        EXPECT_TRUE(consumer::RunningSessions().empty());
    }
}

// A --save file the viewer made is gone after a failure that comes once
// its session has started, the file with it.
TEST_F(ShippedWatchTest, ASaveFileIsRemovedWhenTheRunFailsAfterTheSessionStarted) {
    const std::string path = Scratch("failed-save.etl");
    const struct {
        consumer::Call failing;
        std::uint32_t status;
        std::uint32_t code;
    } cases[] = {
        {consumer::Call::OpenRealTime, kErrorAccessDenied, 3},
        {consumer::Call::EnableProvider, kErrorNoSystemResources, 1},
        {consumer::Call::ProcessEvents, 120, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        watch_.Reset();
        std::filesystem::remove(path);
        consumer::Fail(c.failing, c.status);
        const auto exit = watch_.Run(u"--save " + Widened(path));
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(exit->code, c.code) << Errors();
        ASSERT_EQ(RecordedTraceCalls().starts.size(), 1u);
        EXPECT_EQ(RecordedTraceCalls().starts[0].logFileName, Widened(path)) << "the session had the file";
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_TRUE(consumer::RunningSessions().empty());
    }
}

TEST_F(ShippedWatchTest, VersionPrintsTheImagesOwnVersionAndExitsZero) {
    std::string error;
    const std::optional<pe::PeFile> file = pe::PeFile::Read(test::WatchPath(), &error);
    ASSERT_TRUE(file.has_value()) << error;
    const auto resource = file->Resource(pe::kResourceTypeVersion, 1);
    ASSERT_TRUE(resource.has_value());
    const std::optional<pe::VersionInfo> info = pe::ParseVersionInfo(*resource, &error);
    ASSERT_TRUE(info.has_value() && info->stringTables.size() == 1) << error;
    const std::string* version = info->stringTables[0].Find("ProductVersion");
    ASSERT_NE(version, nullptr);

    const auto exit = watch_.Run(u"--version");
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 0u);
    EXPECT_EQ(Output(), "mervak-watch " + *version + "\n");
    EXPECT_EQ(Errors(), "");
    EXPECT_TRUE(RecordedTraceCalls().starts.empty());
}

TEST_F(ShippedWatchTest, BadUsageExitsTwoWithOneLine) {
    for (const std::u16string arguments : {u"--level infos", u"--level 256", u"--level=", u"--level",
                                           u"--pid x", u"--pid=0", u"--bogus", u"a.etl b.etl", u"--save"}) {
        SCOPED_TRACE(std::string(arguments.begin(), arguments.end()));
        watch_.Reset();
        const auto exit = watch_.Run(arguments);
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(exit->code, 2u);
        const std::string errors = Errors();
        EXPECT_TRUE(errors.starts_with("mervak-watch: ")) << errors;
        EXPECT_TRUE(errors.ends_with(" (see mervak-watch --help)\n")) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
        EXPECT_TRUE(RecordedTraceCalls().starts.empty());
    }
}

TEST_F(ShippedWatchTest, AClosedOutputEndsTheRunQuietlyWithTheSessionStopped) {
    BreakStream(Std::Output, kErrorNoData);  // the pipe's reader has gone
    watch_.Start(u"");
    ASSERT_TRUE(watch_.AwaitConsumer());
    watch_.WriteA("to nobody", 3);
    EXPECT_TRUE(watch_.DeliverBuffer());
    const auto exit = watch_.Wait();
    ASSERT_TRUE(exit.has_value()) << "still running";
    EXPECT_EQ(exit->code, 7u);
    EXPECT_EQ(Errors(), "");
    EXPECT_TRUE(consumer::RunningSessions().empty());
}

// ---- The console ------------------------------------------------------------------

TEST_F(ShippedWatchTest, AConsoleGetsWideTextInAColourPerLogTypeUnlessColourIsOff) {
    const struct {
        const char* what;
        std::u16string arguments;
        bool noColorSet;
        bool colours;
    } cases[] = {
        {"colours", u"", false, true},
        {"--no-color", u"--no-color", false, false},
        {"NO_COLOR", u"", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        watch_.Reset();
        SetStream(Std::Output, StreamKind::Console, 0x17);
        if (c.noColorSet) SetEnvironmentVariable(u"NO_COLOR", u"1");
        const std::vector<Message> messages = EveryLogType();
        const auto exit = Live(c.arguments, {messages});
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(exit->code, 0u);
        EXPECT_EQ(Output(), TextLines(messages, 0));

        // Each log type's lines in a foreground of its own (Info's is the
        // console's), on the console's background, which is restored at the
        // end.
        std::map<std::int32_t, std::set<std::uint16_t>> colours;
        std::size_t line = 0;
        for (const StreamWrite& write : Writes(Std::Output)) {
            EXPECT_TRUE(write.wide) << "through WriteConsoleW";
            for (std::size_t at = 0; (at = write.text.find('\n', at)) != std::string::npos; ++at)
                colours[messages.at(line++).logType].insert(write.attributes);
        }
        std::set<std::uint16_t> distinct;
        for (const auto& [logType, used] : colours) {
            EXPECT_EQ(used.size(), 1u) << kLogTypeNames[logType];
            EXPECT_EQ(*used.begin() & 0xF0, 0x10) << "the console's background kept";
            distinct.insert(*used.begin());
        }
        const std::vector<std::uint16_t> changes = AttributeChanges(Std::Output);
        if (c.colours) {
            EXPECT_EQ(distinct.size(), 5u);
            EXPECT_EQ(*colours[3].begin(), 0x17) << "Info in the console's own colour";
            ASSERT_FALSE(changes.empty());
            EXPECT_EQ(changes.back(), 0x17);
        } else {
            EXPECT_EQ(distinct, std::set<std::uint16_t>{0x17});
            EXPECT_TRUE(changes.empty());
        }
    }
}

}  // namespace
}  // namespace mervak::test::shipped
