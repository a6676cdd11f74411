// mervak-watch: shows the Mervak provider's events as they are written, from
// a real-time session of its own, or the Mervak events of a capture file.
//
// What it prints (HARNESS tests and the README rely on these texts):
//   standard output: one line per event (line_format.h), text or JSON;
//   standard error, each a single line:
//     mervak-watch: N events shown, N of other providers skipped, N undecodable, N events lost, N buffers
//     lost
//         (the summary: at the end of a capture, and when a live view is
//         ended by Ctrl+C, Ctrl+Break, closing the console, logoff or
//         shutdown; losses as the session or the capture's header reports)
//     mervak-watch: the session has lost N events and N buffers so far
//         (when the live session's losses grow; checked once a second)
//     mervak-watch: stopped the session MervakWatch-PID, left by a viewer that has ended
//     mervak-watch: <error> (see ExitCode)
#pragma once

#include <cstdint>

namespace mervak::viewer {

enum ExitCode : std::uint32_t {
    kExitDone = 0,
    kExitFailed = 1,            // any other failure: the line names the step and the error code
    kExitUsage = 2,             // an unknown option or a bad value
    kExitAccessDenied = 3,      // needs an administrator or a member of Performance Log Users
    kExitNoSessionSlot = 4,     // every trace session of the system is in use
    kExitBadCapture = 5,        // the capture is missing, unreadable or not a capture
    kExitSaveNotCreatable = 6,  // the --save file cannot be created
    kExitOutputClosed = 7,      // standard output closed (a pipe's reader quit): ends quietly
};

// Runs the viewer on the process's command line (program name first, as
// the platform gives it) and returns the exit code. Runs one at a time.
std::uint32_t RunWatch(const char16_t* commandLine);

}  // namespace mervak::viewer
