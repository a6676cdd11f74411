// mervak-watch: shows the Mervak provider's events as they are written, from
// a real-time session of its own, or the Mervak events of a capture file.
//
// What it prints (docs/viewer.md and the shipped exe's tests rely on these):
//   standard output: one line per event (line_format.h), text or JSON;
//   --help's text; --version's "mervak-watch VERSION";
//   standard error, each a single line:
//     mervak-watch: events shown: N, skipped from other providers: N, undecodable: N, lost: N,
//         buffers lost: N, loss notices: N, filtered out: N  (all one line)
//         the summary: at the end of a capture, and when the console ends a
//         live view (Ctrl+C, Ctrl+Break, close, logoff, shutdown) or another
//         tool stops its session; losses as the session or the capture's
//         header reports them; loss notices: the platform's RT_LostEvent
//         records; filtered out: Mervak events that --level or --pid kept
//         from the output
//     mervak-watch: the session is losing events: lost so far: N, buffers lost: N
//         when the live session's losses grow (it is asked once a second)
//     mervak-watch: stopped the session MervakWatch-PID-CREATED, left by a viewer that has ended
//     mervak-watch: the session MervakWatch-PID-CREATED was stopped by another program
//         before the summary, when the view ends that way (exit code 0)
//     mervak-watch: <error>  (one per failure; see ExitCode)
#pragma once

#include <cstdint>

namespace mervak::viewer {

enum ExitCode : std::uint32_t {
    kExitDone = 0,
    kExitFailed = 1,            // any other failure: the line names the step and the error code
    kExitUsage = 2,             // an unknown option or a bad value
    kExitAccessDenied = 3,      // needs an elevated prompt (administrator, Performance Log Users)
    kExitNoSessionSlot = 4,     // every trace session of the system is in use
    kExitBadCapture = 5,        // the capture is missing, unreadable or not a capture
    kExitSaveNotCreatable = 6,  // the --save file cannot be created
    kExitOutputClosed = 7,      // standard output closed (a pipe's reader quit): ends quietly
    kExitSaveExists = 8,        // the --save file exists, and --overwrite was not given
};

// Runs the viewer on the process's command line (program name first, as
// the platform gives it) and returns the exit code. Runs one at a time.
std::uint32_t RunWatch(const char16_t* commandLine);

}  // namespace mervak::viewer
