// Runs a program (an EXE) that the loader mapped, as a Windows process runs
// it: its entry point on the first thread, its command line, the threads it
// creates, the console's control events, and its end through ExitProcess,
// which returns control to the harness instead of ending this process.
//
// The process model behind it is the stand-in kernel that every stand-in of
// the program's imports shares: one lock, the handle table, each thread's
// last error, and waits that end with the process. When the program calls
// ExitProcess, its first thread unwinds to RunProgram; any other of its
// threads stops for good at the next wait it enters, or at once if it is
// the one that called ExitProcess, as threads that the system terminates
// run no more of their code. So the image must stay mapped after the run.
// One program runs at a time in a harness process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "call_guard.h"
#include "pe_loader.h"
#include "win_abi.h"

namespace mervak::pe {

// The Win32 values the process model uses.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
inline constexpr std::uint32_t kWaitObject0 = 0;
inline constexpr std::uint32_t kWaitTimeout = 0x102;
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kStatusControlCExit = 0xC000013A;  // the default control handler's exit code

// CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT.
inline constexpr std::uint32_t kCtrlC = 0;
inline constexpr std::uint32_t kCtrlBreak = 1;
inline constexpr std::uint32_t kCtrlClose = 2;
inline constexpr std::uint32_t kCtrlLogoff = 5;
inline constexpr std::uint32_t kCtrlShutdown = 6;

// LPTHREAD_START_ROUTINE and PHANDLER_ROUTINE, as the image defines them.
using ThreadStartFn = std::uint32_t(MERVAK_WINAPI*)(void* parameter);
using ConsoleCtrlHandlerFn = std::int32_t(MERVAK_WINAPI*)(std::uint32_t ctrlType);
// The entry point of a program without a C runtime: it gets the process
// environment block's address, and its return ends the first thread.
using ProgramEntryFn = std::uint32_t(MERVAK_WINAPI*)(void* peb);

struct ProgramExit {
    std::uint32_t code = 0;
    bool calledExitProcess = false;  // false: the entry point returned
};

// Runs the program's entry point on the calling thread until the program
// calls ExitProcess on any of its threads, or its entry point returns, and
// then until each of its other threads has returned or stopped.
// GetCommandLineW returns commandLine, GetCurrentProcessId processId.
ProgramExit RunProgram(const LoadedImage& program, std::u16string commandLine, std::uint32_t processId);

// KERNEL32's ExitProcess, GetCommandLineW, GetCurrentProcessId, GetLastError,
// CreateThread, CreateEventW, SetEvent, WaitForSingleObject, CloseHandle and
// SetConsoleCtrlHandler, bound for a program.
std::span<const LoadedImage::ImportBinding> ProgramImports();

// Raises a console control event as the console does: on a new thread of
// the program, its handlers are called newest first until one returns TRUE;
// when none does, the default handler ends the process with
// kStatusControlCExit. Returns at once.
void RaiseConsoleControl(std::uint32_t ctrlType);

// How many handlers the program has registered.
std::size_t ConsoleHandlerCount();

// For the harness's own threads: waits until ready() holds (called without
// the kernel lock, after each change) or the limit passes; false then.
bool AwaitKernelState(const std::function<bool()>& ready, std::chrono::milliseconds limit);

// What each handler call of RaiseConsoleControl returned, in order; a
// handler still running, or stopped by the process's end, has none.
std::vector<std::int32_t> ConsoleHandlerResults();

// ---- For the other stand-ins of the program's imports ----------------------

// The stand-in kernel's one lock. Every stand-in's state that a wait of the
// program may depend on is guarded by it; call WakeWaiters after changing
// such state.
std::unique_lock<std::mutex> LockKernel();
void WakeWaiters();

enum class WaitResult { Ready, TimedOut, Exiting };
// Blocks until ready() holds (called with the lock held), the timeout passes
// (milliseconds, or kInfinite), or the process is ending. On Exiting, the
// caller lets go of everything it holds, returns to its import's outermost
// frame and calls EndThreadForExit there.
WaitResult WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                     std::uint32_t timeoutMs);
// Ends the calling program thread because the process is ending: the first
// thread unwinds to RunProgram, any other stops for good. Only trivially
// destructible objects may be live in the frames between here and the image.
[[noreturn]] void EndThreadForExit();

// A kernel object behind a handle. Signaled and Consume are called with the
// kernel lock held.
class KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual bool Signaled() const { return false; }
    virtual void Consume() {}  // a wait on it was satisfied: auto-reset objects reset here
};
void* NewHandle(std::shared_ptr<KernelObject> object);       // takes the kernel lock
std::shared_ptr<KernelObject> ObjectOfLocked(void* handle);  // with the kernel lock held
void SetLastError(std::uint32_t error);                      // this thread's, for GetLastError

// Calls into the program from a stand-in: the target is checked as the
// platform's own guarded calls check it (call_guard.h).
template <typename Fn, typename... Args>
auto CallProgram(Fn target, Args... args) {
    CheckCallbackTarget(AddressOf(target));
    return target(args...);
}

}  // namespace mervak::pe
