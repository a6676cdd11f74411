#include "viewer/watch.h"

#include <atomic>
#include <string_view>

#include "platform/trace_consumer.h"
#include "trace/trace_decoder.h"
#include "viewer/ansi_text.h"
#include "viewer/command_line.h"
#include "viewer/decimal.h"
#include "viewer/line_format.h"
#include "viewer/options.h"
#include "viewer/output.h"

namespace mervak::viewer {
namespace {

using platform::EventRecord;
using platform::kEventTraceGuid;
using platform::kLostEventGuid;
using trace::DecodedRecord;
using trace::DecodeEventRecord;
using trace::DecodeStatus;
using trace::kMervakProviderId;

using platform::kSuccess;
using platform::Status;

// Sessions are named after the viewer's process, so that viewers run side
// by side and one whose process has gone can be told by its name.
constexpr std::u16string_view kSessionPrefix = u"MervakWatch-";

constexpr std::uint32_t kLossPollMs = 1000;

// MERVAK_VERSION: the project's version, as the image's version record has it.
constexpr std::string_view kVersionLine = "mervak-watch " MERVAK_VERSION "\n";

constexpr std::string_view kHelp =
    "Usage: mervak-watch [--level N] [--pid N]... [--json] [--no-color] [--save FILE.etl [--overwrite]]\n"
    "       mervak-watch [--level N] [--pid N]... [--json] [--no-color] FILE.etl\n"
    "       mervak-watch --help | --version\n"
    "\n"
    "Shows the events of the Mervak provider as they are written, one line each,\n"
    "until Ctrl+C; given FILE.etl, shows the Mervak events of that capture.\n"
    "A live view needs an elevated prompt: an administrator or a member of\n"
    "Performance Log Users.\n"
    "\n"
    "  --level N    only log types of level N and below: a number (0 to 255) or\n"
    "               a log type's name, in any case; default: every log type\n"
    "  --pid N      only events of process N; may be given again for more\n"
    "  --json       one JSON object per line, in UTF-8\n"
    "  --no-color   no colours on the console (also when NO_COLOR is set)\n"
    "  --save FILE  also write the live session's events to FILE.etl, a new file\n"
    "  --overwrite  let --save replace FILE when it exists\n"
    "  --help       this text\n"
    "  --version    the viewer's version\n"
    "An option's value may also follow it after '=', as in --level=info.\n"
    "\n"
    "Log types and their levels: 0 Always, 1 Exception, 2 Critical, 3 Info, 4 Debug.\n"
    "\n"
    "Exit codes: 0 done; 1 another failure (the message names it); 2 bad usage;\n"
    "3 access denied; 4 no trace session free; 5 the capture is missing,\n"
    "unreadable or not a capture; 6 the --save file cannot be created;\n"
    "7 the output was closed; 8 the --save file exists (see --overwrite).\n";

struct Counts {
    std::uint64_t shown = 0;
    std::uint64_t otherProviders = 0;
    std::uint64_t undecodable = 0;
    std::uint64_t filtered = 0;     // by --level or --pid
    std::uint64_t lossNotices = 0;  // the platform's notices that the session lost some
};

// Sessions are named MervakWatch-<pid>-<creation time>: the process's
// creation time tells a viewer from a later process given the same id.
// Earlier versions named them MervakWatch-<pid>.
constexpr std::size_t kSessionNameCapacity = 64;

// The run's state. Static: the console's end handler has no context, and
// the viewer allocates nothing.
struct Watch {
    Options options;
    Counts counts;
    platform::SessionLosses losses;  // final: the session's at its stop, or the capture's
    platform::SessionLosses polled;  // as the poller last saw them
    char16_t sessionName[kSessionNameCapacity] = {};
    bool firstRecord = true;                // of the stream: a capture's own header comes first
    bool bufferStarts = true;               // the next event is its buffer's first
    std::int64_t clockOffset = 0;           // to the system clock, for the events of this buffer
    std::atomic<bool> endRequested{false};  // by the console
    std::atomic<bool> sessionStarted{false};
    std::atomic<bool> stopClaimed{false};
    Status stopStatus = kSuccess;
    platform::SignalHandle stopped = 0;   // the session's stop has returned
    platform::SignalHandle finished = 0;  // the run has printed all it will
    platform::SignalHandle pollerStop = 0;
    LocalClock<&platform::LocalTimeOf> clock;
    TextLineWriter textLines;
};

constinit Watch watch;
// Standard output takes a whole platform buffer's lines at a time; standard
// error a line at a time.
constinit char outputStorage[64 * 1024];
constinit char16_t outputWide[64 * 1024];
constinit char errorStorage[4096];
constinit char16_t errorWide[4096];
constinit Output out(platform::Stream::Output, outputStorage, outputWide);
constinit Output err(platform::Stream::Error, errorStorage, errorWide);

// Storage for the arguments: every unit of a command line (at most 32,767)
// plus a NUL per argument.
constexpr std::size_t kMaxArguments = 256;
constinit char16_t argumentText[2 * 32768];
constinit const char16_t* arguments[kMaxArguments];

// ---- Lines on standard error ----------------------------------------------
OutputBuffer& BeginLine() {
    err.Buffer().Append("mervak-watch: ");
    return err.Buffer();
}

void EndLine() {
    err.Buffer().Append("\n");
    err.Flush();
}

// Text from the command line or the platform, on a line of its own.
void AppendSafe(OutputBuffer& line, std::u16string_view text) {
    AppendTerminalSafe(line, text, Tabs::Escaped);
}

std::uint32_t UsageFailure(const UsageError& error) {
    OutputBuffer& line = BeginLine();
    line.Append(error.what);
    if (error.argument != nullptr) {
        line.Append(" '");
        AppendSafe(line, error.argument);
        line.Append("'");
    }
    line.Append(" (see mervak-watch --help)");
    EndLine();
    return kExitUsage;
}

std::uint32_t Failure(std::string_view step, Status status) {
    OutputBuffer& line = BeginLine();
    line.Append(step);
    line.Append(" failed: error ");
    line.AppendDecimal(status);
    EndLine();
    return kExitFailed;
}

// An administrator whose prompt is not elevated is denied too.
std::uint32_t AccessDenied() {
    BeginLine().Append(
        "access denied: run it from an elevated prompt, as an administrator or a member of Performance Log "
        "Users");
    EndLine();
    return kExitAccessDenied;
}

// The most sessions is a system setting, EtwMaxLoggers: 32 to 256, 64 by
// default (StartTraceW, ERROR_NO_SYSTEM_RESOURCES:
// https://learn.microsoft.com/en-us/windows/win32/api/evntrace/nf-evntrace-starttracew).
std::uint32_t NoSessionSlot() {
    BeginLine().Append(
        "no trace session is free: the system's limit (its EtwMaxLoggers setting, 32 to 256, 64 by "
        "default) is reached; 'logman query -ets' lists the sessions, 'logman stop NAME -ets' stops one");
    EndLine();
    return kExitNoSessionSlot;
}

// EnableTraceEx2's ERROR_NO_SYSTEM_RESOURCES: the provider is enabled in as
// many sessions as it may be, eight:
// https://learn.microsoft.com/en-us/windows/win32/api/evntrace/nf-evntrace-enabletraceex2
std::uint32_t ProviderFullyEnabled() {
    BeginLine().Append(
        "enabling the provider failed: eight trace sessions already enable it, the most a provider may "
        "have; 'logman query -ets' lists the sessions, 'logman stop NAME -ets' stops one");
    EndLine();
    return kExitFailed;
}

std::uint32_t CaptureFailure(const char16_t* path, Status status) {
    OutputBuffer& line = BeginLine();
    if (status == platform::kErrorFileNotFound || status == platform::kErrorPathNotFound) {
        line.Append("cannot open ");
        AppendSafe(line, path);
        line.Append(": no such file");
    } else if (status == platform::kErrorAccessDenied) {
        line.Append("cannot read ");
        AppendSafe(line, path);
        line.Append(": access denied");
    } else {
        AppendSafe(line, path);
        line.Append(" is not a trace capture (error ");
        line.AppendDecimal(status);
        line.Append(")");
    }
    EndLine();
    return kExitBadCapture;
}

std::uint32_t SaveNotCreatable(const char16_t* path, Status status) {
    OutputBuffer& line = BeginLine();
    line.Append("cannot create ");
    AppendSafe(line, path);
    line.Append(" (error ");
    line.AppendDecimal(status);
    line.Append(")");
    EndLine();
    return kExitSaveNotCreatable;
}

// Without --overwrite an earlier capture is never replaced: StartTrace
// without the append mode would empty it as the session starts
// (https://learn.microsoft.com/en-us/windows/win32/etw/logging-mode-constants).
std::uint32_t SaveExists(const char16_t* path) {
    OutputBuffer& line = BeginLine();
    AppendSafe(line, path);
    line.Append(" exists: give --overwrite to replace it");
    EndLine();
    return kExitSaveExists;
}

// A reader that has gone is the normal end of a pipeline: nothing to say.
std::uint32_t OutputFailure() {
    const Status status = out.Failure();
    if (status == platform::kErrorBrokenPipe || status == platform::kErrorNoData) return kExitOutputClosed;
    return Failure("writing the output", status);
}

void PrintSummary() {
    OutputBuffer& line = BeginLine();
    line.Append("events shown: ");
    line.AppendDecimal(watch.counts.shown);
    line.Append(", skipped from other providers: ");
    line.AppendDecimal(watch.counts.otherProviders);
    line.Append(", undecodable: ");
    line.AppendDecimal(watch.counts.undecodable);
    line.Append(", lost: ");
    line.AppendDecimal(watch.losses.eventsLost);
    line.Append(", buffers lost: ");
    line.AppendDecimal(watch.losses.buffersLost);
    line.Append(", loss notices: ");
    line.AppendDecimal(watch.counts.lossNotices);
    line.Append(", filtered out: ");
    line.AppendDecimal(watch.counts.filtered);
    EndLine();
}

// The end of a run that got to its events: what is pending, then the summary.
std::uint32_t Finish() {
    out.Flush();
    if (out.Failed()) return OutputFailure();
    PrintSummary();
    return kExitDone;
}

// Another program (logman stop, say) stopped the session: an end like the
// console's, said as such.
std::uint32_t FinishStoppedFromOutside() {
    out.Flush();
    if (out.Failed()) return OutputFailure();
    OutputBuffer& line = BeginLine();
    line.Append("the session ");
    AppendSafe(line, watch.sessionName);
    line.Append(" was stopped by another program");
    EndLine();
    PrintSummary();
    return kExitDone;
}

// ---- Events -------------------------------------------------------------------
// The session admits every process, and its level is not the only word: a
// capture holds whatever level its own session enabled.
bool Admitted(const MervakEvent& event) {
    const Options& options = watch.options;
    if (event.level > options.level) return false;
    if (options.pidCount == 0) return true;
    for (std::uint32_t i = 0; i < options.pidCount; ++i)
        if (options.pids[i] == event.processId) return true;
    return false;
}

void Show(const MervakEvent& event) {
    if (!Admitted(event)) {
        ++watch.counts.filtered;
        return;
    }
    ++watch.counts.shown;
    if (watch.options.json) {
        AppendJsonLine(out.Buffer(), event, kPlatformCodePage);
        return;
    }
    out.UseColourOf(event.level);
    watch.textLines.Append(out.Buffer(), event, watch.clock.TimeOf(event.timeStamp), kPlatformCodePage);
}

std::int64_t SaturatingSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b < 0 ? INT64_MIN : INT64_MAX;
}

void OnEvent(const EventRecord& record, void*) {
    const bool first = watch.firstRecord;
    watch.firstRecord = false;
    if (out.Failed()) return;
    DecodedRecord decoded = DecodeEventRecord(record);
    switch (decoded.status) {
        case DecodeStatus::Mervak:
            // A live event's time is on the session's clock: the offset to the
            // system clock, taken as its buffer arrives, puts it on the wall
            // clock without reordering a buffer's events.
            if (watch.options.capturePath == nullptr) {
                if (watch.bufferStarts) watch.clockOffset = platform::SystemClockOffset();
                watch.bufferStarts = false;
                decoded.event.timeStamp = SaturatingSum(decoded.event.timeStamp, watch.clockOffset);
            }
            Show(decoded.event);
            return;
        case DecodeStatus::OtherProvider:
            // The platform's loss notices are counted apart: they carry no
            // count, and the session's own counts, which the summary shows,
            // already hold what they report. A capture's own header, first,
            // is the capture; any other record of its GUID is counted as
            // another provider's, so that each record counts once.
            if (record.eventHeader.providerId == kLostEventGuid)
                ++watch.counts.lossNotices;
            else if (!(first && record.eventHeader.providerId == kEventTraceGuid))
                ++watch.counts.otherProviders;
            return;
        case DecodeStatus::Undecodable:
            ++watch.counts.undecodable;
            return;
    }
}

// What the platform handed over as one buffer is written at once. A capture
// ends here when the console asks; a live session ends by its stop.
bool OnBuffer(void*) {
    watch.bufferStarts = true;
    out.Flush();
    if (out.Failed()) return false;
    return !(watch.options.capturePath != nullptr && watch.endRequested.load());
}

constexpr platform::ConsumerCallbacks kCallbacks{&OnEvent, &OnBuffer, nullptr};

// ---- The session ------------------------------------------------------------
// The session is stopped once, by the console's handler or by the run,
// whichever comes first; the other waits for that stop to return.
void StopSessionOnce() {
    if (!watch.stopClaimed.exchange(true)) {
        watch.stopStatus = platform::StopSession(watch.sessionName, &watch.losses);
        platform::RaiseSignal(watch.stopped);
    } else {
        platform::WaitForSignal(watch.stopped, platform::kWaitForever);
    }
}

// Ctrl+C and the rest: stop the session, so that the run prints its summary
// and ends; the process must not end before that (for a closing console it
// ends when this returns).
void OnConsoleEnd(platform::ConsoleEnd) {
    watch.endRequested.store(true);
    if (watch.sessionStarted.load()) StopSessionOnce();
    platform::WaitForSignal(watch.finished, platform::kWaitForever);
}

void PollLosses(void*) {
    while (!platform::WaitForSignal(watch.pollerStop, kLossPollMs)) {
        platform::SessionLosses now{};
        if (platform::QuerySession(watch.sessionName, &now) != kSuccess) continue;
        // The counts only grow.
        if (now.eventsLost == watch.polled.eventsLost && now.buffersLost == watch.polled.buffersLost)
            continue;
        watch.polled = now;
        OutputBuffer& line = BeginLine();
        line.Append("the session is losing events: lost so far: ");
        line.AppendDecimal(now.eventsLost);
        line.Append(", buffers lost: ");
        line.AppendDecimal(now.buffersLost);
        EndLine();
    }
}
constexpr platform::ThreadStart kPoller{&PollLosses, nullptr};

// Who named a session of ours: MervakWatch-<pid>-<creation time>, or an
// earlier version's MervakWatch-<pid>.
struct SessionOwner {
    std::uint32_t processId = 0;
    bool hasCreationTime = false;
    std::int64_t creationTime = 0;
};

bool SessionOwnerOf(std::u16string_view name, SessionOwner* owner) {
    constexpr std::uint64_t kMaxCreationTime = (std::uint64_t{1} << 60) - 1;  // ParseDecimal's bound
    // Views cut by hand: substr would bring in the runtime's exception.
    if (!name.starts_with(kSessionPrefix)) return false;
    const std::u16string_view rest(name.data() + kSessionPrefix.size(), name.size() - kSessionPrefix.size());
    const std::size_t dash = rest.find(u'-');
    owner->hasCreationTime = dash != std::u16string_view::npos;
    const std::size_t idLength = owner->hasCreationTime ? dash : rest.size();
    std::uint64_t value = 0;
    if (!ParseDecimal(std::u16string_view(rest.data(), idLength), 0xFFFFFFFF, &value)) return false;
    owner->processId = static_cast<std::uint32_t>(value);
    if (!owner->hasCreationTime) return true;
    if (!ParseDecimal(std::u16string_view(rest.data() + dash + 1, rest.size() - dash - 1), kMaxCreationTime,
                      &value))
        return false;
    owner->creationTime = static_cast<std::int64_t>(value);
    return true;
}

// A session's viewer has gone when no process has its id, or the process
// that has it was created at another time (the id was reused); a session
// that carries this process's id cannot be its own yet.
bool OwnerHasEnded(const SessionOwner& owner) {
    if (owner.processId == platform::CurrentProcessId()) return true;
    if (!platform::ProcessIsRunning(owner.processId)) return true;
    std::int64_t created = 0;
    return owner.hasCreationTime && platform::ProcessCreationTime(owner.processId, &created) &&
           created != owner.creationTime;
}

void StopIfStale(const char16_t* name) {
    SessionOwner owner;
    if (!SessionOwnerOf(name, &owner) || !OwnerHasEnded(owner)) return;
    platform::SessionLosses ignored{};
    if (platform::StopSession(name, &ignored) != kSuccess) return;
    OutputBuffer& line = BeginLine();
    line.Append("stopped the session ");
    AppendSafe(line, name);
    line.Append(", left by a viewer that has ended");
    EndLine();
}

// QueryAllTracesW's count is "the number of traces for which data is
// returned", yet ERROR_MORE_DATA means more sessions run than the blocks
// given (https://learn.microsoft.com/en-us/windows/win32/api/evntrace/nf-evntrace-queryalltracesw).
// So whenever the count fills the blocks, or more run, ask again with more,
// up to the most a system runs; either reading then lists every session.
void StopStaleSessions() {
    constexpr std::uint32_t kFirstAsk = 64;
    std::uint32_t asked = kFirstAsk, count = 0;
    Status status = kSuccess;
    while (true) {
        status = platform::ListSessions(asked, &count);
        const bool more = status == platform::kErrorMoreData || (status == kSuccess && count >= asked);
        if (!more || asked == platform::kMaxListedSessions) break;
        const std::uint32_t next = count > asked ? count : 2 * asked;
        asked = next < platform::kMaxListedSessions ? next : platform::kMaxListedSessions;
    }
    if (status != kSuccess && status != platform::kErrorMoreData) return;  // none can be told stale
    const std::uint32_t listed = count < asked ? count : asked;
    // Names go first: stopping changes what ListSessions holds.
    static constinit char16_t names[platform::kMaxListedSessions][kSessionNameCapacity];
    std::uint32_t ours = 0;
    for (std::uint32_t i = 0; i < listed; ++i) {
        const std::u16string_view name = platform::ListedSessionName(i);
        if (!name.starts_with(kSessionPrefix) || name.size() >= kSessionNameCapacity) continue;
        for (std::size_t unit = 0; unit < name.size(); ++unit) names[ours][unit] = name[unit];
        names[ours++][name.size()] = 0;
    }
    for (std::uint32_t i = 0; i < ours; ++i) StopIfStale(names[i]);
}

void AppendDecimalTo(char16_t* name, std::size_t& length, std::uint64_t value) {
    char16_t digits[20];
    std::size_t count = 0;
    for (; count == 0 || value != 0; value /= 10) digits[count++] = static_cast<char16_t>(u'0' + value % 10);
    while (count != 0) name[length++] = digits[--count];
}

void NameSession() {
    std::size_t length = 0;
    for (const char16_t c : kSessionPrefix) watch.sessionName[length++] = c;
    const std::uint32_t processId = platform::CurrentProcessId();
    AppendDecimalTo(watch.sessionName, length, processId);
    std::int64_t created = 0;
    if (platform::ProcessCreationTime(processId, &created) && created >= 0) {
        watch.sessionName[length++] = u'-';
        AppendDecimalTo(watch.sessionName, length, static_cast<std::uint64_t>(created));
    }
    watch.sessionName[length] = 0;
}

// After the session has started, a failure ends it; a failure that the
// console's stop caused is the normal end.
std::uint32_t EndAfter(std::string_view step, Status status) {
    StopSessionOnce();
    if (watch.endRequested.load()) return Finish();
    if (status == platform::kErrorSessionNotFound) return FinishStoppedFromOutside();
    if (status == platform::kErrorAccessDenied) return AccessDenied();
    return Failure(step, status);
}

std::uint32_t WatchSession(platform::SessionHandle session) {
    // Every process: the platform applies a PID filter to the processes
    // that run when the provider is enabled, and says nothing of a host
    // that registers later, as ours does at its first write
    // (https://learn.microsoft.com/en-us/windows/win32/api/evntprov/ns-evntprov-event_filter_descriptor).
    // The viewer filters by process itself.
    Status status = platform::EnableProvider(session, kMervakProviderId, watch.options.level);
    if (status == platform::kErrorNoSystemResources) {
        StopSessionOnce();
        return watch.endRequested.load() ? Finish() : ProviderFullyEnabled();
    }
    if (status != kSuccess) return EndAfter("enabling the provider", status);
    platform::ConsumerHandle consumer = 0;
    status = platform::OpenRealTime(watch.sessionName, &kCallbacks, &consumer);
    if (status != kSuccess) return EndAfter("opening the session's events", status);
    platform::ThreadHandle poller = 0;
    status = platform::StartThread(&kPoller, &poller);
    if (status != kSuccess) {
        platform::CloseConsumer(consumer);
        return EndAfter("starting a thread", status);
    }

    status = platform::ProcessEvents(consumer);

    platform::RaiseSignal(watch.pollerStop);
    platform::JoinThread(poller);
    platform::CloseConsumer(consumer);
    StopSessionOnce();
    // ProcessTrace returns once the session stops, or finds it stopped
    // already (ERROR_WMI_INSTANCE_NOT_FOUND): then our own stop finds none.
    const bool stoppedFromOutside =
        !watch.endRequested.load() &&
        (watch.stopStatus == platform::kErrorSessionNotFound || status == platform::kErrorSessionNotFound);
    if (watch.stopStatus != kSuccess) watch.losses = watch.polled;
    if (out.Failed()) return OutputFailure();
    if (stoppedFromOutside) return FinishStoppedFromOutside();
    if (status != kSuccess && status != platform::kErrorCancelled && !watch.endRequested.load())
        return Failure("receiving events", status);
    return Finish();
}

std::uint32_t StartAndWatch() {
    platform::SessionHandle session = 0;
    const Status status = platform::StartSession(watch.sessionName, watch.options.savePath, &session);
    if (status != kSuccess) {
        if (status == platform::kErrorAccessDenied) return AccessDenied();
        if (status == platform::kErrorNoSystemResources) return NoSessionSlot();
        return Failure("starting the trace session", status);
    }
    // Either this sees the console's request, or the handler sees the
    // session: it is stopped either way.
    watch.sessionStarted.store(true);
    if (watch.endRequested.load()) StopSessionOnce();
    return WatchSession(session);
}

std::uint32_t RunLive() {
    NameSession();
    StopStaleSessions();

    const char16_t* savePath = watch.options.savePath;
    bool created = false;
    if (savePath != nullptr) {
        const Status status = platform::CheckWritable(savePath, &created);
        if (status != kSuccess) return SaveNotCreatable(savePath, status);
        if (!created && !watch.options.overwrite) return SaveExists(savePath);
    }
    const std::uint32_t code = StartAndWatch();
    // A run that failed leaves no file of its own behind; the session has
    // been stopped by now, so the file is closed. A view that ended, or
    // whose reader went, keeps what it saved.
    if (created && code != kExitDone && code != kExitOutputClosed) platform::RemoveFile(savePath);
    return code;
}

std::uint32_t RunCapture() {
    const char16_t* path = watch.options.capturePath;
    Status status = platform::CheckReadable(path);
    if (status != kSuccess) return CaptureFailure(path, status);
    platform::ConsumerHandle consumer = 0;
    status = platform::OpenCapture(path, &kCallbacks, &consumer, &watch.losses);
    if (status != kSuccess) return CaptureFailure(path, status);
    status = platform::ProcessEvents(consumer);
    platform::CloseConsumer(consumer);
    if (out.Failed()) return OutputFailure();
    if (status != kSuccess && status != platform::kErrorCancelled) return CaptureFailure(path, status);
    return Finish();
}

std::uint32_t PrintText(std::string_view text) {
    out.Open(false);
    out.Buffer().Append(text);
    return out.Flush() ? kExitDone : OutputFailure();
}

void Reset() {
    watch.options = Options{};
    watch.counts = Counts{};
    watch.losses = {};
    watch.polled = {};
    watch.endRequested.store(false);
    watch.sessionStarted.store(false);
    watch.stopClaimed.store(false);
    watch.stopStatus = kSuccess;
    watch.firstRecord = true;
    watch.bufferStarts = true;
    watch.clockOffset = 0;
    // The time zone may differ from the last run's.
    watch.clock = {};
    watch.textLines = TextLineWriter();
    watch.stopped = platform::CreateSignal();
    watch.finished = platform::CreateSignal();
    watch.pollerStop = platform::CreateSignal();
}

std::uint32_t Run(const char16_t* commandLine) {
    err.Open(false);
    const std::size_t count = SplitCommandLine(commandLine, argumentText, arguments);
    if (count == kTooMany) return UsageFailure({"the command line has too many arguments", nullptr});
    const ParsedOptions parsed = ParseOptions(std::span(arguments).subspan(1, count - 1));
    if (!parsed.error.what.empty()) return UsageFailure(parsed.error);
    if (parsed.options.help) return PrintText(kHelp);
    if (parsed.options.version) return PrintText(kVersionLine);
    watch.options = parsed.options;

    if (watch.stopped == 0 || watch.finished == 0 || watch.pollerStop == 0)
        return Failure("creating a signal", platform::kErrorNoSystemResources);
    const Status status = platform::SetConsoleEndHandler(&OnConsoleEnd);
    if (status != kSuccess) return Failure("installing the console handler", status);
    const bool colours =
        !watch.options.noColor && !watch.options.json && !platform::EnvironmentVariableIsSet(u"NO_COLOR");
    out.Open(colours);
    return watch.options.capturePath != nullptr ? RunCapture() : RunLive();
}

}  // namespace

std::uint32_t RunWatch(const char16_t* commandLine) {
    Reset();
    const std::uint32_t code = Run(commandLine);
    platform::RaiseSignal(watch.finished);
    return code;
}

}  // namespace mervak::viewer
