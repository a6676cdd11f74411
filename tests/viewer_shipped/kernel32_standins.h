// Stand-ins for the KERNEL32 functions of mervak-watch.exe beyond the
// process model of pe_loader/program.h: standard output and error (a
// console, a pipe or a file, recorded), files on this machine's file system,
// the environment, other processes, local time and the ANSI code page, each
// with the platform's documented contract. The test sets the machine up and
// reads what the program wrote; the state is guarded by the kernel lock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pe_loader/pe_loader.h"

namespace mervak::test::shipped {

enum class Std { Output, Error };
enum class StreamKind { Console, Pipe, File };

struct StreamWrite {
    std::string text;              // UTF-8; a console's UTF-16 converted
    bool wide = false;             // through WriteConsoleW
    std::uint16_t attributes = 0;  // the console's attributes when it was written
};

// Both streams pipes, no environment, only processes set running, UTC.
void ResetMachine();

// The console's initial attributes are `attributes`.
void SetStream(Std stream, StreamKind kind, std::uint16_t attributes = 0x07);
// Later writes fail with `error`, as to a pipe whose reader has gone.
void BreakStream(Std stream, std::uint32_t error);
std::vector<StreamWrite> Writes(Std stream);
std::string Written(Std stream);  // every write's text, in order
// Every SetConsoleTextAttribute call's attributes, in order.
std::vector<std::uint16_t> AttributeChanges(Std stream);

void SetEnvironmentVariable(const std::u16string& name, const std::u16string& value);

// OpenProcess: a running process opens with STILL_ACTIVE, an exited one
// with its exit code; a protected one is refused with access denied; any
// other id is refused as invalid, as for a process that is gone.
// GetProcessTimes gives its creation time.
enum class ProcessState { Running, Exited, Protected };
void SetProcess(std::uint32_t processId, ProcessState state, std::int64_t creationTime = 0);

// The zone: UTC plus this offset, in every year without one of its own
// (GetDynamicTimeZoneInformation, GetTimeZoneInformationForYear, and
// SystemTimeToTzSpecificLocalTime with the zone it was given or none).
void SetUtcOffsetMinutes(int minutes);
void SetUtcOffsetMinutesInYear(std::uint16_t year, int minutes);

// The clocks: QueryPerformanceCounter stands still at 10 MHz, and
// GetSystemTimePreciseAsFileTime is a fixed moment plus this step (100 ns
// ticks), so the system clock differs from the counter's by the step alone.
void SetSystemClockStep(std::int64_t ticks);

std::span<const pe::LoadedImage::ImportBinding> Kernel32Standins();

}  // namespace mervak::test::shipped
