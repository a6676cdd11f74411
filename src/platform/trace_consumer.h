// The viewer's platform seam: every primitive mervak-watch uses, with its
// contract. Each side implements them:
//   windows/windows_consumer.cpp  ADVAPI32 (a real-time session of its own,
//                                 a capture file) and KERNEL32 (console,
//                                 files, threads, local time, code page);
//   standin/standin_consumer.cpp  the in-process stand-in trace facility,
//                                 a capture format of the stand-in's own,
//                                 and outputs, clock and console events that
//                                 tests control (standin_consumer.h).
// The viewer's logic (src/viewer/) knows neither. Status values are Win32
// error codes on both sides.
#pragma once

#include <cstdint>

#include "platform/event_record.h"
#include "platform/platform.h"

namespace mervak::platform {

inline constexpr Status kErrorFileNotFound = 2;
inline constexpr Status kErrorPathNotFound = 3;
inline constexpr Status kErrorAccessDenied = 5;
inline constexpr Status kErrorBrokenPipe = 109;
inline constexpr Status kErrorAlreadyExists = 183;
inline constexpr Status kErrorNoData = 232;  // the pipe is being closed
inline constexpr Status kErrorMoreData = 234;
inline constexpr Status kErrorCancelled = 1223;
inline constexpr Status kErrorNoSystemResources = 1450;  // no session slot left
inline constexpr Status kErrorSessionNotFound = 4201;    // ERROR_WMI_INSTANCE_NOT_FOUND

// ---- Trace sessions (controller) --------------------------------------------
// Each of these runs on one thread at a time; different ones may run at once.
using SessionHandle = std::uint64_t;

// What a session reports losing: events it had no buffer for, and buffers
// that neither the real-time consumer nor the log file took in time.
struct SessionLosses {
    std::uint32_t eventsLost = 0;
    std::uint32_t buffersLost = 0;
};

// The size of each of the session's buffers. The platform cannot collect an
// event larger than its session's buffer less 72 bytes, and one event may
// be as large as the platform's event limit plus the extended items a
// session adds to it
// (https://learn.microsoft.com/en-us/windows/win32/api/evntrace/ns-evntrace-event_trace_properties,
// https://learn.microsoft.com/en-us/windows/win32/api/evntrace/ns-evntrace-event_trace_header).
inline constexpr std::uint32_t kBufferOverheadBytes = 72;
inline constexpr std::uint32_t kSessionBufferKilobytes = 128;
static_assert(kSessionBufferKilobytes * 1024 >= 2 * kMaxEventBytes,
              "a buffer holds the largest event with as much again of extended items");

// Starts a real-time session named `name` that delivers within about a
// second of an event's writing (the platform flushes its buffers every
// second), in buffers of kSessionBufferKilobytes, with timestamps that
// consumers receive as FILETIME on the performance counter's clock (see
// SystemClockOffset). When saveFile is not null the session also writes
// every event to that file, sequentially, in the platform's capture format,
// replacing what the file held. kErrorAlreadyExists when a session of that
// name runs.
Status StartSession(const char16_t* name, const char16_t* saveFile, SessionHandle* session);

// Enables the provider in the session at `level`, every keyword, every
// process. kErrorNoSystemResources: the provider is enabled in as many
// sessions as it may be.
Status EnableProvider(SessionHandle session, const Guid& providerId, std::uint8_t level);

// The session's losses so far.
Status QuerySession(const char16_t* name, SessionLosses* losses);

// Stops the session by name (ours, or one that another process left) and
// gives its final losses. A real-time consumer of it gets what the session
// still holds, then its ProcessEvents returns.
Status StopSession(const char16_t* name, SessionLosses* losses);

// The names of up to `capacity` (at most kMaxListedSessions) of the
// sessions running on the machine, as QueryAllTracesW gives them:
// kErrorMoreData when more run than that. *count is, by one reading of the
// platform's page, the number of names given, by another the number of
// sessions running; the caller must work with either. ListedSessionName(i)
// for i below both *count and capacity, valid until the next ListSessions.
inline constexpr std::uint32_t kMaxListedSessions = 256;  // the most sessions a system runs
Status ListSessions(std::uint32_t capacity, std::uint32_t* count);
const char16_t* ListedSessionName(std::uint32_t index);

// What a live event's timestamp lacks, now, to be on the system clock: the
// system time less the session's clock, in 100 ns ticks. The session keeps
// the performance counter's clock, which never steps but does not follow a
// change of the system time; the caller adds this to each buffer's events
// as the buffer arrives. 0 before a session is started.
std::int64_t SystemClockOffset();

// ---- Consuming events -------------------------------------------------------
using ConsumerHandle = std::uint64_t;

// Called on the thread in ProcessEvents: onEvent for each event, in order;
// onBuffer after the events of each buffer the platform hands over, which
// returns false to end ProcessEvents early.
struct ConsumerCallbacks {
    void (*onEvent)(const platform::EventRecord& event, void* context);
    bool (*onBuffer)(void* context);
    void* context;
};

// Opens the running session `name` for real-time delivery.
Status OpenRealTime(const char16_t* name, const ConsumerCallbacks* callbacks, ConsumerHandle* consumer);

// Opens a capture file (any the platform's tools write). kErrorFileNotFound
// or kErrorPathNotFound when it is missing, kErrorAccessDenied when it
// cannot be read; any other failure: it is not a capture. *losses: what the
// capture's header says its session lost.
Status OpenCapture(const char16_t* path, const ConsumerCallbacks* callbacks, ConsumerHandle* consumer,
                   SessionLosses* losses);

// Delivers events through the callbacks until a real-time session stops or
// a capture ends (kSuccess), or onBuffer returns false (kSuccess or
// kErrorCancelled). Blocks meanwhile.
Status ProcessEvents(ConsumerHandle consumer);

void CloseConsumer(ConsumerHandle consumer);

// ---- Files ------------------------------------------------------------------
// Opens the file for reading and closes it again: kSuccess when it can be
// read, kErrorFileNotFound / kErrorPathNotFound / kErrorAccessDenied when not.
Status CheckReadable(const char16_t* path);

// Opens the file for writing, creating it when missing, and closes it
// again. *created: it did not exist before.
Status CheckWritable(const char16_t* path, bool* created);

Status RemoveFile(const char16_t* path);

// ---- Standard output and error ----------------------------------------------
enum class Stream : std::uint8_t { Output, Error };

// A console takes UTF-16 (WriteToConsole); anything else (a file, a pipe) takes
// bytes.
bool IsConsole(Stream stream);

// Writes all of the text or fails; UTF-16 code units, to a console only.
Status WriteToConsole(Stream stream, const char16_t* text, std::uint32_t count);

// Writes all of the bytes or fails; kErrorBrokenPipe or kErrorNoData when
// the reader has gone.
Status WriteBytes(Stream stream, const std::uint8_t* bytes, std::uint32_t size);

// The console's character attributes (colours) now; false when it has none.
bool ConsoleAttributes(Stream stream, std::uint16_t* attributes);
void SetConsoleAttributes(Stream stream, std::uint16_t attributes);

// ---- Process, environment, console events -----------------------------------
std::uint32_t CurrentProcessId();

// True when the variable is set to a non-empty value.
bool EnvironmentVariableIsSet(const char16_t* name);

// False only when no process of that id runs (it has exited, or never was).
bool ProcessIsRunning(std::uint32_t processId);

// The process's creation time (FILETIME, UTC); false when it does not run or
// its times cannot be read. Tells a process from a later one given its id.
bool ProcessCreationTime(std::uint32_t processId, std::int64_t* creationTime);

// Ctrl+C, Ctrl+Break, the console window closing, logoff and shutdown each
// call onEnd on a thread of the platform's. For the last three the process
// ends as soon as onEnd returns, so onEnd may block until the program has
// finished what it must.
enum class ConsoleEnd : std::uint8_t { CtrlC, CtrlBreak, Close, Logoff, Shutdown };
Status SetConsoleEndHandler(void (*onEnd)(ConsoleEnd reason));

// ---- Threads and signals ----------------------------------------------------
using ThreadHandle = std::uint64_t;
// The thread runs start->run(start->context); *start must stay until it
// has been joined.
struct ThreadStart {
    void (*run)(void* context);
    void* context;
};
Status StartThread(const ThreadStart* start, ThreadHandle* thread);
// Waits until the thread has returned and releases it.
void JoinThread(ThreadHandle thread);

// A one-shot signal: once raised it stays raised. Handles live as long as
// the process; creating one fails only for want of memory (0).
using SignalHandle = std::uint64_t;
SignalHandle CreateSignal();
void RaiseSignal(SignalHandle signal);
// True as soon as the signal is raised; false after timeoutMs without.
bool WaitForSignal(SignalHandle signal, std::uint32_t timeoutMs);
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;

// ---- Time and text ----------------------------------------------------------
struct CalendarTime {
    std::uint16_t year, month, day, hour, minute, second, millisecond;
};

// A FILETIME (100 ns ticks since 1601 UTC) as the local time of that moment,
// by the time zone's rules for that year, not this year's. False when it is
// out of range.
bool LocalTimeOf(std::int64_t fileTime, CalendarTime* local);

// 8-bit text in the system's ANSI code page, as UTF-16; returns the units
// written, at most capacity (0 when it does not fit or cannot convert).
std::uint32_t AnsiToUtf16(const char* text, std::uint32_t size, char16_t* out, std::uint32_t capacity);

}  // namespace mervak::platform
