// The viewer's seam (platform/trace_consumer.h) on the stand-in trace
// facility, and what tests control and observe of it.
//
// Sessions are named and enable the provider through facility sessions, so
// events that the library writes reach them. A session hands its consumer
// the events it holds as one buffer each time a test calls DeliverBuffer,
// and what is left when it stops: the platform's buffer hand-over, made
// deterministic. A session started with a save file also writes each buffer
// there, in the stand-in's own capture format (below); OpenCapture reads
// that format, and delivers first the header event that the platform puts
// at the start of every capture.
//
// As the platform does: a buffer of kSessionBufferKilobytes holds no event
// of its size less kBufferOverheadBytes or more, which is dropped and counted
// lost; a consumer that opens a session that was stopped meanwhile gets
// kErrorSessionNotFound from ProcessEvents; ListSessions answers by either
// reading of its count (SetSessionCountReading).
//
// Clocks: events are stamped on the session's clock, the performance
// counter's, which here is the build machine's own clock. The stand-in's
// system clock is that clock plus a step that a test sets, as a clock
// change or a correction steps the system time; SystemClockOffset is the
// step.
//
// Standard output and error are recorded, each as a console (UTF-16) or
// as bytes; the time zone (an offset per year), the environment, the
// running processes and their creation times, and the console's end events
// are the test's to set.
//
// Capture format (little-endian):
//   "MVKCAP01"  u32 eventsLost  u32 buffersLost
//   then buffers: u32 eventCount, then each event:
//     u32 processId  u32 threadId  i64 timeStamp  Guid providerId(16)
//     EventDescriptor(16)  u8 typedBlocks
//     then blocks, each u32 size + bytes: providerMetadata, eventMetadata,
//     userData, registeredTraits
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/standin/trace_facility.h"
#include "platform/trace_consumer.h"

namespace mervak::standin::consumer {

using platform::ConsoleEnd;
using platform::SessionLosses;
using platform::Status;
using platform::Stream;

// Back to the start: no sessions, 128 KB buffers, streams that are pipes and
// record nothing, no environment, only this process running (created at
// kOwnCreationTime), UTC, no clock step, the count read as the number given.
void Reset();

// ---- Sessions ---------------------------------------------------------------
// How the viewer enabled a session's provider.
struct Enable {
    Guid providerId{};
    std::uint8_t level = 0;
};

struct SessionView {
    bool running = false;
    std::u16string saveFile;
    std::vector<Enable> enables;  // every EnableProvider call that succeeded
};
SessionView SessionOf(const std::u16string& name);
std::vector<std::u16string> RunningSessions();

// A session that some other process started (and may have left behind).
void AddForeignSession(const std::u16string& name);

// Waits until a consumer of the session is in ProcessEvents; false after
// timeoutMs without.
bool WaitForConsumer(const std::u16string& name, int timeoutMs = 10000);

// Hands the session's consumer what the session holds as one buffer, and
// returns once onBuffer has returned. False when no consumer reads it.
bool DeliverBuffer(const std::u16string& name);

// The losses the session reports from now on.
void SetLosses(const std::u16string& name, SessionLosses losses);

// Adds an event to the session as if written by another process, or by the
// platform itself.
void Inject(const std::u16string& name, const ReceivedEvent& event);

// The next calls of each kind fail with status (kSuccess: they work).
enum class Call { StartSession, EnableProvider, OpenRealTime, ProcessEvents, QuerySession };
void Fail(Call call, Status status);

// Another program stops the session just before the next call of that kind.
void StopFromOutsideBefore(Call call);

// The size of the buffers of sessions started from now on.
void SetSessionBufferKilobytes(std::uint32_t kilobytes);

// How ListSessions' count reads: the names given, or the sessions running.
enum class CountReading { NamesGiven, SessionsRunning };
void SetSessionCountReading(CountReading reading);
// The capacity each ListSessions call offered, in order.
std::vector<std::uint32_t> ListSessionsCapacities();

// ---- Captures ---------------------------------------------------------------
void WriteCapture(const std::string& path, const std::vector<std::vector<ReceivedEvent>>& buffers,
                  SessionLosses losses = {});

// ---- Streams ----------------------------------------------------------------
void SetConsole(Stream stream, bool console, std::uint16_t attributes = 0x07);
// Later writes to the stream fail with status.
void FailWrites(Stream stream, Status status);

struct Write {
    std::string text;              // UTF-8; a console's UTF-16 converted
    std::uint16_t attributes = 0;  // the console's attributes at the time
};
std::vector<Write> Writes(Stream stream);
std::string Written(Stream stream);  // every write, concatenated

// ---- Process, environment, time, console --------------------------------------
void SetEnvironment(const std::u16string& name, const std::u16string& value);
void SetProcessRunning(std::uint32_t processId, bool running);
// A running process's creation time; without one its times cannot be read.
void SetProcessCreationTime(std::uint32_t processId, std::int64_t creationTime);
inline constexpr std::int64_t kOwnCreationTime = 133'800'000'000'000'000;  // 2025-01-02 UTC
// Local time is UTC plus this many minutes, in any year without an offset
// of its own.
void SetLocalOffsetMinutes(int minutes);
// In `year` (local), the zone's offset was this: its rules changed.
void SetLocalOffsetMinutesInYear(std::uint16_t year, int minutes);
// The system clock steps by this many 100 ns ticks from now on (a total,
// not an increment); events already stamped keep their times.
void SetSystemClockStep(std::int64_t ticks);

// Calls the installed console handler as the platform does: on a thread
// of its own, which the caller joins. False when none is installed.
bool RaiseConsoleEnd(ConsoleEnd reason, std::thread& handler);

}  // namespace mervak::standin::consumer
