// The viewer's seam bound to the platform: a real-time session and capture
// files from ADVAPI32, the console, files, threads and time from KERNEL32.
// Each call goes straight through; what is kept between calls is static,
// since the viewer allocates nothing.
#include <windows.h>
// evntrace.h and evntcons.h need the types windows.h defines.
#include <evntcons.h>
#include <evntrace.h>

#include <cstddef>

#include "platform/trace_consumer.h"

namespace mervak::platform {

// The record the platform hands the callback is the viewer's EventRecord,
// byte for byte.
using platform::EventHeader;
using platform::EventHeaderExtendedDataItem;
using platform::EventRecord;
static_assert(sizeof(EventRecord) == sizeof(EVENT_RECORD));
static_assert(offsetof(EventRecord, eventHeader) == offsetof(EVENT_RECORD, EventHeader));
static_assert(offsetof(EventRecord, bufferContext) == offsetof(EVENT_RECORD, BufferContext));
static_assert(offsetof(EventRecord, extendedDataCount) == offsetof(EVENT_RECORD, ExtendedDataCount));
static_assert(offsetof(EventRecord, userDataLength) == offsetof(EVENT_RECORD, UserDataLength));
static_assert(offsetof(EventRecord, extendedData) == offsetof(EVENT_RECORD, ExtendedData));
static_assert(offsetof(EventRecord, userData) == offsetof(EVENT_RECORD, UserData));
static_assert(offsetof(EventRecord, userContext) == offsetof(EVENT_RECORD, UserContext));
static_assert(sizeof(EventHeader) == sizeof(EVENT_HEADER));
static_assert(offsetof(EventHeader, flags) == offsetof(EVENT_HEADER, Flags));
static_assert(offsetof(EventHeader, threadId) == offsetof(EVENT_HEADER, ThreadId));
static_assert(offsetof(EventHeader, processId) == offsetof(EVENT_HEADER, ProcessId));
static_assert(offsetof(EventHeader, timeStamp) == offsetof(EVENT_HEADER, TimeStamp));
static_assert(offsetof(EventHeader, providerId) == offsetof(EVENT_HEADER, ProviderId));
static_assert(offsetof(EventHeader, eventDescriptor) == offsetof(EVENT_HEADER, EventDescriptor));
static_assert(offsetof(EventHeader, activityId) == offsetof(EVENT_HEADER, ActivityId));
static_assert(sizeof(EventHeaderExtendedDataItem) == sizeof(EVENT_HEADER_EXTENDED_DATA_ITEM));
static_assert(offsetof(EventHeaderExtendedDataItem, extType) ==
              offsetof(EVENT_HEADER_EXTENDED_DATA_ITEM, ExtType));
static_assert(offsetof(EventHeaderExtendedDataItem, dataSize) ==
              offsetof(EVENT_HEADER_EXTENDED_DATA_ITEM, DataSize));
static_assert(offsetof(EventHeaderExtendedDataItem, dataPtr) ==
              offsetof(EVENT_HEADER_EXTENDED_DATA_ITEM, DataPtr));
static_assert(sizeof(SessionHandle) == sizeof(TRACEHANDLE) && sizeof(ConsumerHandle) == sizeof(TRACEHANDLE));
static_assert(sizeof(char16_t) == sizeof(WCHAR));
static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED &&
              kErrorNoSystemResources == ERROR_NO_SYSTEM_RESOURCES);
static_assert(kErrorAlreadyExists == ERROR_ALREADY_EXISTS && kErrorCancelled == ERROR_CANCELLED);
static_assert(kErrorBrokenPipe == ERROR_BROKEN_PIPE && kErrorNoData == ERROR_NO_DATA);
static_assert(kErrorSessionNotFound == ERROR_WMI_INSTANCE_NOT_FOUND);

namespace {

const wchar_t* Wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

// EVENT_TRACE_PROPERTIES with room behind it for the two names, which the
// platform writes back at the offsets given.
constexpr std::size_t kNameCapacity = 1024;
struct SessionProperties {
    EVENT_TRACE_PROPERTIES properties;
    wchar_t loggerName[kNameCapacity];
    wchar_t logFileName[kNameCapacity];
};

EVENT_TRACE_PROPERTIES* Prepare(SessionProperties& block) {
    block = SessionProperties{};
    block.properties.Wnode.BufferSize = sizeof(SessionProperties);
    block.properties.LoggerNameOffset = offsetof(SessionProperties, loggerName);
    block.properties.LogFileNameOffset = offsetof(SessionProperties, logFileName);
    return &block.properties;
}

SessionLosses LossesOf(const EVENT_TRACE_PROPERTIES& properties) {
    return {properties.EventsLost, properties.RealTimeBuffersLost + properties.LogBuffersLost};
}

Status Control(const char16_t* name, SessionProperties& block, ULONG code, SessionLosses* losses) {
    EVENT_TRACE_PROPERTIES* properties = Prepare(block);
    const ULONG status = ControlTraceW(0, Wide(name), properties, code);
    if (status == ERROR_SUCCESS) *losses = LossesOf(*properties);
    return status;
}

// One consumer at a time. Its callbacks travel as the log file's Context,
// which the platform promises only to copy into each EVENT_RECORD's
// UserContext; the buffer callback, handed a log-file structure that need
// not be ours, reads the one consumer instead
// (https://learn.microsoft.com/en-us/windows/win32/api/evntrace/ns-evntrace-event_trace_logfilew).
struct Consumer {
    EVENT_TRACE_LOGFILEW logFile;
    ConsumerCallbacks callbacks;
};
constinit Consumer consumer{};

void WINAPI DeliverEvent(PEVENT_RECORD record) {
    const auto* callbacks = static_cast<const ConsumerCallbacks*>(record->UserContext);
    callbacks->onEvent(*reinterpret_cast<const EventRecord*>(record), callbacks->context);
}

ULONG WINAPI DeliverBuffer(PEVENT_TRACE_LOGFILEW) {
    return consumer.callbacks.onBuffer(consumer.callbacks.context) ? TRUE : FALSE;
}

Status Open(const ConsumerCallbacks* callbacks, ConsumerHandle* handle) {
    consumer.callbacks = *callbacks;
    consumer.logFile.ProcessTraceMode |= PROCESS_TRACE_MODE_EVENT_RECORD;
    consumer.logFile.EventRecordCallback = DeliverEvent;
    consumer.logFile.BufferCallback = DeliverBuffer;
    consumer.logFile.Context = &consumer.callbacks;
    const TRACEHANDLE opened = OpenTraceW(&consumer.logFile);
    if (opened == INVALID_PROCESSTRACE_HANDLE) return GetLastError();
    *handle = opened;
    return ERROR_SUCCESS;
}

HANDLE StandardHandle(Stream stream) {
    return GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

Status LastErrorUnless(BOOL succeeded) {
    return succeeded ? ERROR_SUCCESS : GetLastError();
}

void (*consoleEndHandler)(ConsoleEnd) = nullptr;

// Logoff and shutdown are handled when they come, but whether they come is
// not settled: SetConsoleCtrlHandler's page says the system sends them so
// that a process can clean up
// (https://learn.microsoft.com/en-us/windows/console/setconsolectrlhandler),
// HandlerRoutine's that only services receive them, interactive programs
// having ended by then (https://learn.microsoft.com/en-us/windows/console/handlerroutine).
BOOL WINAPI OnConsoleControl(DWORD control) {
    ConsoleEnd reason;
    switch (control) {
        case CTRL_C_EVENT:
            reason = ConsoleEnd::CtrlC;
            break;
        case CTRL_BREAK_EVENT:
            reason = ConsoleEnd::CtrlBreak;
            break;
        case CTRL_CLOSE_EVENT:
            reason = ConsoleEnd::Close;
            break;
        case CTRL_LOGOFF_EVENT:
            reason = ConsoleEnd::Logoff;
            break;
        case CTRL_SHUTDOWN_EVENT:
            reason = ConsoleEnd::Shutdown;
            break;
        default:
            return FALSE;
    }
    consoleEndHandler(reason);
    return TRUE;
}

DWORD WINAPI RunThread(LPVOID parameter) {
    const auto* start = static_cast<const ThreadStart*>(parameter);
    start->run(start->context);
    return 0;
}

HANDLE AsHandle(std::uint64_t handle) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle));
}
std::uint64_t FromHandle(HANDLE handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

// The session's clock against the system clock, both read together just
// before the session starts, and the counter's ticks per second.
struct ClockAnchor {
    std::int64_t systemTime = 0;  // FILETIME
    std::int64_t counter = 0;
    std::int64_t frequency = 0;
};
constinit ClockAnchor anchor{};

std::int64_t SystemTimeNow() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(now.dwHighDateTime) << 32 |
                                     now.dwLowDateTime);
}

std::int64_t CounterNow() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Counter ticks as 100 ns ticks, without overflow for any run's length.
std::int64_t CounterTicksAsFileTimeTicks(std::int64_t ticks, std::int64_t frequency) {
    constexpr std::int64_t kFileTimeTicksPerSecond = 10'000'000;
    return ticks / frequency * kFileTimeTicksPerSecond +
           ticks % frequency * kFileTimeTicksPerSecond / frequency;
}

}  // namespace

// ---- Trace sessions ---------------------------------------------------------
// The clock. The performance counter's (ClientContext 1) is fine-grained and
// in order, but does not follow a change of the system time, and a
// consumer's times are the session's start plus the counter's progress; the
// system time's (2) follows the wall clock, but a backward step disorders
// ProcessTrace's delivery, and before Windows 10 it ticks every 15.6 ms
// (https://learn.microsoft.com/en-us/windows/win32/etw/wnode-header,
// https://learn.microsoft.com/en-us/windows/win32/api/evntrace/nf-evntrace-processtrace).
// So the session keeps the counter, and SystemClockOffset gives what its
// times lack against the system clock now: the viewer corrects each buffer's
// events by it as the buffer arrives, so times follow the wall clock after
// a change and a buffer's order is kept
// (https://learn.microsoft.com/en-us/windows/win32/api/profileapi/nf-profileapi-queryperformancecounter,
// https://learn.microsoft.com/en-us/windows/win32/api/sysinfoapi/nf-sysinfoapi-getsystemtimepreciseasfiletime).
Status StartSession(const char16_t* name, const char16_t* saveFile, SessionHandle* session) {
    static constinit SessionProperties block{};
    EVENT_TRACE_PROPERTIES* properties = Prepare(block);
    properties->Wnode.Flags = WNODE_FLAG_TRACED_GUID;
    properties->Wnode.ClientContext = 1;  // the performance counter; the consumer receives FILETIME
    properties->BufferSize = kSessionBufferKilobytes;
    properties->FlushTimer = 1;  // seconds: buffers reach us within one
    properties->LogFileMode = EVENT_TRACE_REAL_TIME_MODE;
    if (saveFile != nullptr) {
        std::size_t length = 0;
        while (saveFile[length] != 0) ++length;
        if (length >= kNameCapacity) return ERROR_FILENAME_EXCED_RANGE;
        for (std::size_t i = 0; i <= length; ++i) block.logFileName[i] = static_cast<wchar_t>(saveFile[i]);
        properties->LogFileMode |= EVENT_TRACE_FILE_MODE_SEQUENTIAL;
    } else {
        properties->LogFileNameOffset = 0;
    }
    // Without EVENT_TRACE_FILE_MODE_APPEND the file's contents are replaced
    // (https://learn.microsoft.com/en-us/windows/win32/etw/logging-mode-constants):
    // the viewer asks before it comes to this.
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    anchor = {SystemTimeNow(), CounterNow(), frequency.QuadPart};
    TRACEHANDLE handle = 0;
    const ULONG status = StartTraceW(&handle, Wide(name), properties);
    if (status == ERROR_SUCCESS) *session = handle;
    return status;
}

std::int64_t SystemClockOffset() {
    if (anchor.frequency <= 0) return 0;
    const std::int64_t counter = CounterNow();
    const std::int64_t sessionNow =
        anchor.systemTime + CounterTicksAsFileTimeTicks(counter - anchor.counter, anchor.frequency);
    return SystemTimeNow() - sessionNow;
}

// EnableTraceEx2's ERROR_NO_SYSTEM_RESOURCES: "exceeded the number of trace
// sessions that can enable the provider"
// (https://learn.microsoft.com/en-us/windows/win32/api/evntrace/nf-evntrace-enabletraceex2).
Status EnableProvider(SessionHandle session, const Guid& providerId, std::uint8_t level) {
    ENABLE_TRACE_PARAMETERS parameters{};
    parameters.Version = ENABLE_TRACE_PARAMETERS_VERSION_2;
    return EnableTraceEx2(session, reinterpret_cast<const GUID*>(&providerId),
                          EVENT_CONTROL_CODE_ENABLE_PROVIDER, level, 0, 0, 0, &parameters);
}

Status QuerySession(const char16_t* name, SessionLosses* losses) {
    static constinit SessionProperties block{};
    return Control(name, block, EVENT_TRACE_CONTROL_QUERY, losses);
}

Status StopSession(const char16_t* name, SessionLosses* losses) {
    static constinit SessionProperties block{};
    return Control(name, block, EVENT_TRACE_CONTROL_STOP, losses);
}

// QueryAllTracesW fills as many blocks as it is given, up to the 256 that
// the system's EtwMaxLoggers setting allows at most; the caller decides
// when to ask again
// (https://learn.microsoft.com/en-us/windows/win32/api/evntrace/nf-evntrace-queryalltracesw,
// https://learn.microsoft.com/en-us/windows/win32/api/evntrace/nf-evntrace-starttracew).
namespace {
constinit SessionProperties listedBlocks[kMaxListedSessions]{};
constinit EVENT_TRACE_PROPERTIES* listedProperties[kMaxListedSessions]{};
}  // namespace

Status ListSessions(std::uint32_t capacity, std::uint32_t* count) {
    if (capacity == 0 || capacity > kMaxListedSessions) return ERROR_INVALID_PARAMETER;
    for (std::uint32_t i = 0; i < capacity; ++i) listedProperties[i] = Prepare(listedBlocks[i]);
    ULONG returned = 0;
    const ULONG status = QueryAllTracesW(listedProperties, capacity, &returned);
    *count = returned;
    return status;
}

const char16_t* ListedSessionName(std::uint32_t index) {
    if (index >= kMaxListedSessions) return u"";
    listedBlocks[index].loggerName[kNameCapacity - 1] = 0;
    return reinterpret_cast<const char16_t*>(listedBlocks[index].loggerName);
}

// ---- Consuming events -------------------------------------------------------
Status OpenRealTime(const char16_t* name, const ConsumerCallbacks* callbacks, ConsumerHandle* handle) {
    consumer = Consumer{};
    consumer.logFile.LoggerName = const_cast<wchar_t*>(Wide(name));
    consumer.logFile.ProcessTraceMode = PROCESS_TRACE_MODE_REAL_TIME;
    return Open(callbacks, handle);
}

Status OpenCapture(const char16_t* path, const ConsumerCallbacks* callbacks, ConsumerHandle* handle,
                   SessionLosses* losses) {
    consumer = Consumer{};
    consumer.logFile.LogFileName = const_cast<wchar_t*>(Wide(path));
    const Status status = Open(callbacks, handle);
    if (status == ERROR_SUCCESS)
        *losses = {consumer.logFile.LogfileHeader.EventsLost, consumer.logFile.LogfileHeader.BuffersLost};
    return status;
}

Status ProcessEvents(ConsumerHandle handle) {
    TRACEHANDLE handles[1] = {handle};
    return ProcessTrace(handles, 1, nullptr, nullptr);
}

void CloseConsumer(ConsumerHandle handle) {
    CloseTrace(handle);
}

// ---- Files ------------------------------------------------------------------
Status CheckReadable(const char16_t* path) {
    const HANDLE file =
        CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(file);
    return ERROR_SUCCESS;
}

Status CheckWritable(const char16_t* path, bool* created) {
    const HANDLE file =
        CreateFileW(Wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    *created = GetLastError() != ERROR_ALREADY_EXISTS;
    CloseHandle(file);
    return ERROR_SUCCESS;
}

Status RemoveFile(const char16_t* path) {
    return LastErrorUnless(DeleteFileW(Wide(path)));
}

// ---- Standard output and error ----------------------------------------------
bool IsConsole(Stream stream) {
    const HANDLE handle = StandardHandle(stream);
    DWORD mode = 0;
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

Status WriteToConsole(Stream stream, const char16_t* text, std::uint32_t count) {
    // Older consoles refuse very long writes: a chunk at a time, never
    // splitting a surrogate pair.
    constexpr std::uint32_t kChunk = 8192;
    const HANDLE handle = StandardHandle(stream);
    while (count != 0) {
        std::uint32_t chunk = count < kChunk ? count : kChunk;
        if (chunk < count && text[chunk - 1] >= 0xD800 && text[chunk - 1] < 0xDC00) --chunk;
        DWORD written = 0;
        if (!WriteConsoleW(handle, text, chunk, &written, nullptr)) return GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        text += written;
        count -= written;
    }
    return ERROR_SUCCESS;
}

Status WriteBytes(Stream stream, const std::uint8_t* bytes, std::uint32_t size) {
    const HANDLE handle = StandardHandle(stream);
    while (size != 0) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes, size, &written, nullptr)) return GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        bytes += written;
        size -= written;
    }
    return ERROR_SUCCESS;
}

bool ConsoleAttributes(Stream stream, std::uint16_t* attributes) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(StandardHandle(stream), &info)) return false;
    *attributes = info.wAttributes;
    return true;
}

void SetConsoleAttributes(Stream stream, std::uint16_t attributes) {
    SetConsoleTextAttribute(StandardHandle(stream), attributes);
}

// ---- Process, environment, console events -----------------------------------
std::uint32_t CurrentProcessId() {
    return GetCurrentProcessId();
}

bool EnvironmentVariableIsSet(const char16_t* name) {
    wchar_t value[2];
    return GetEnvironmentVariableW(Wide(name), value, 2) != 0;
}

bool ProcessIsRunning(std::uint32_t processId) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    // A process we may not open still runs; only an unknown id is gone.
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD exitCode = 0;
    const BOOL known = GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    return !known || exitCode == STILL_ACTIVE;
}

// GetProcessTimes needs PROCESS_QUERY_LIMITED_INFORMATION
// (https://learn.microsoft.com/en-us/windows/win32/api/processthreadsapi/nf-processthreadsapi-getprocesstimes).
bool ProcessCreationTime(std::uint32_t processId, std::int64_t* creationTime) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return false;
    FILETIME created{}, exited{}, kernel{}, user{};
    DWORD exitCode = 0;
    const bool read = GetProcessTimes(process, &created, &exited, &kernel, &user) &&
                      GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    CloseHandle(process);
    if (!read) return false;
    *creationTime = static_cast<std::int64_t>(static_cast<std::uint64_t>(created.dwHighDateTime) << 32 |
                                              created.dwLowDateTime);
    return true;
}

Status SetConsoleEndHandler(void (*onEnd)(ConsoleEnd reason)) {
    consoleEndHandler = onEnd;
    return LastErrorUnless(SetConsoleCtrlHandler(OnConsoleControl, TRUE));
}

// ---- Threads and signals ----------------------------------------------------
Status StartThread(const ThreadStart* start, ThreadHandle* thread) {
    const HANDLE handle = CreateThread(nullptr, 0, RunThread, const_cast<ThreadStart*>(start), 0, nullptr);
    if (handle == nullptr) return GetLastError();
    *thread = FromHandle(handle);
    return ERROR_SUCCESS;
}

void JoinThread(ThreadHandle thread) {
    WaitForSingleObject(AsHandle(thread), INFINITE);
    CloseHandle(AsHandle(thread));
}

SignalHandle CreateSignal() {
    return FromHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

void RaiseSignal(SignalHandle signal) {
    SetEvent(AsHandle(signal));
}

bool WaitForSignal(SignalHandle signal, std::uint32_t timeoutMs) {
    return WaitForSingleObject(AsHandle(signal), timeoutMs) == WAIT_OBJECT_0;
}

// ---- Time and text ----------------------------------------------------------
// SystemTimeToTzSpecificLocalTime with no zone takes the rules in force
// now, which are wrong for a year whose offsets differ; the zone's rules for
// the year, from the dynamic zone, are right (as the ...Ex variant takes
// them). The year asked for is a local one: the UTC date's first, then the
// local date's when that is another
// (https://learn.microsoft.com/en-us/windows/win32/api/timezoneapi/nf-timezoneapi-systemtimetotzspecificlocaltime,
// https://learn.microsoft.com/en-us/windows/win32/api/timezoneapi/nf-timezoneapi-systemtimetotzspecificlocaltimeex,
// https://learn.microsoft.com/en-us/windows/win32/api/timezoneapi/nf-timezoneapi-gettimezoneinformationforyear,
// https://learn.microsoft.com/en-us/windows/win32/api/timezoneapi/nf-timezoneapi-getdynamictimezoneinformation).
namespace {
bool LocalTimeInYear(const DYNAMIC_TIME_ZONE_INFORMATION& zone, USHORT year, const SYSTEMTIME& utc,
                     SYSTEMTIME& local) {
    static constinit TIME_ZONE_INFORMATION rules{};
    static constinit USHORT rulesYear = 0;
    if (rulesYear != year) {
        rulesYear = 0;
        if (!GetTimeZoneInformationForYear(year, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(&zone), &rules))
            return false;
        rulesYear = year;
    }
    return SystemTimeToTzSpecificLocalTime(&rules, &utc, &local);
}
}  // namespace

bool LocalTimeOf(std::int64_t fileTime, CalendarTime* local) {
    static constinit DYNAMIC_TIME_ZONE_INFORMATION zone{};
    static constinit bool haveZone = false;
    if (fileTime < 0) return false;
    if (!haveZone) haveZone = GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
    const auto ticks = static_cast<std::uint64_t>(fileTime);
    const FILETIME utcFileTime{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{}, there{};
    if (!haveZone || !FileTimeToSystemTime(&utcFileTime, &utc) ||
        !LocalTimeInYear(zone, utc.wYear, utc, there))
        return false;
    if (there.wYear != utc.wYear && !LocalTimeInYear(zone, there.wYear, utc, there)) return false;
    *local = {there.wYear,   there.wMonth,  there.wDay,         there.wHour,
              there.wMinute, there.wSecond, there.wMilliseconds};
    return true;
}

std::uint32_t AnsiToUtf16(const char* text, std::uint32_t size, char16_t* out, std::uint32_t capacity) {
    if (size == 0 || size > 0x7FFFFFFF || capacity > 0x7FFFFFFF) return 0;
    const int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(size),
                                          reinterpret_cast<wchar_t*>(out), static_cast<int>(capacity));
    return units > 0 ? static_cast<std::uint32_t>(units) : 0;
}

}  // namespace mervak::platform
