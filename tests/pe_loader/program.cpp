/*
 * Runs a loaded Windows program inside this process, with its KERNEL32 calls served by functions
 * here that act on one shared Kernel object. RunProgram resets the per-run state, calls the entry
 * point on the calling thread, then waits until no other program thread is counted as running.
 * Handles map to shared objects whose state is read and changed under the kernel lock, and one
 * condition variable announces changes to all waiters. Ending the process sets a flag; threads
 * notice it at their next wait and leave through EndThreadForExit, by a jump on the first thread
 * and by stopping forever on others.
 */
#include "program.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <map>
#include <optional>
#include <thread>

namespace mervak::pe {
namespace {

struct Kernel {
    std::mutex lock;
    std::condition_variable changed;
    // The table shares ownership, so a thread or a waiter can keep an object alive after its
    // handle is closed.
    std::map<std::uintptr_t, std::shared_ptr<KernelObject>> handles;
    std::uintptr_t nextHandle = 0x100;  // handles are multiples of 4, as the platform's
    // Once set, every WaitUntil returns Exiting; RunProgram clears it for the next run.
    bool exiting = false;
    ProgramExit exit;
    std::u16string commandLine;
    std::uint32_t processId = 0;
    std::vector<ConsoleCtrlHandlerFn> handlers;  // oldest first
    // One entry for each handler called by RaiseConsoleControl, in call order, including zeros for
    // handlers that declined.
    std::vector<std::int32_t> handlerResults;
    int otherThreadsRunning = 0;  // of the program, besides its first
};

// Never destroyed: threads that the process's end stopped still hold it.
Kernel& TheKernel() {
    static Kernel* const kernel = new Kernel;
    return *kernel;
}

// Set on the program's first thread while RunProgram runs it.
thread_local std::jmp_buf* firstThreadExit = nullptr;
thread_local std::uint32_t lastError = 0;

// A stopped thread: it runs none of the program's code again.
[[noreturn]] void StopForGood() {
    {
        // The inner scope releases the lock before the endless pause; holding it there would block
        // RunProgram and every other kernel user.
        Kernel& k = TheKernel();
        std::lock_guard lock(k.lock);
        --k.otherThreadsRunning;
        k.changed.notify_all();
    }
    // pause returns after a signal handler has run, hence the loop.
    for (;;) pause();
}

void EndProcess(std::uint32_t code, bool calledExitProcess) {
    Kernel& k = TheKernel();
    std::lock_guard lock(k.lock);
    // The first end wins: if a worker exits with code 3 and the entry point then returns 0, the
    // recorded code stays 3.
    if (!k.exiting) {
        k.exiting = true;
        k.exit = {code, calledExitProcess};
    }
    k.changed.notify_all();
}

class Thread final : public KernelObject {
public:
    bool Signaled() const override { return finished; }
    bool finished = false;
    std::uint32_t exitCode = 0;
};

class Event final : public KernelObject {
public:
    Event(bool manualReset, bool signaled) : manualReset_(manualReset), signaled_(signaled) {}
    bool Signaled() const override { return signaled_; }
    // Called under the same lock hold that saw the event signaled. With two waiters on an
    // auto-reset event, one Set wakes both, but the first to get the lock resets it and the other
    // goes on waiting. A manual-reset event stays signaled for both.
    void Consume() override {
        if (!manualReset_) signaled_ = false;
    }
    void Set() { signaled_ = true; }

private:
    bool manualReset_;
    bool signaled_;
};

// Runs fn on a new thread of the program; the thread object is signaled
// when it returns.
void StartProgramThread(const std::shared_ptr<Thread>& thread, std::function<std::uint32_t()> fn) {
    {
        // Counted before the thread starts, so RunProgram cannot see zero while a new thread has
        // yet to run.
        auto lock = LockKernel();
        ++TheKernel().otherThreadsRunning;
    }
    std::thread([thread, fn = std::move(fn)] {
        // Runs without the lock, since program code calls functions that take it themselves.
        const std::uint32_t code = fn();
        auto lock = LockKernel();
        thread->finished = true;
        thread->exitCode = code;
        --TheKernel().otherThreadsRunning;
        WakeWaiters();
    }).detach();
}

[[noreturn]] MERVAK_WINAPI void ExitProcessShim(std::uint32_t code) {
    EndProcess(code, true);
    EndThreadForExit();
}

MERVAK_WINAPI const char16_t* GetCommandLineWShim() {
    auto lock = LockKernel();
    return TheKernel().commandLine.c_str();
}

MERVAK_WINAPI std::uint32_t GetCurrentProcessIdShim() {
    auto lock = LockKernel();
    return TheKernel().processId;
}

MERVAK_WINAPI std::uint32_t GetLastErrorShim() {
    return lastError;
}

// STACK_SIZE_PARAM_IS_A_RESERVATION only changes the stack's size, which
// is the harness's own; CREATE_SUSPENDED is not modelled.
constexpr std::uint32_t kStackSizeIsReservation = 0x00010000;

MERVAK_WINAPI void* CreateThreadShim(void* /*security*/, std::size_t /*stackSize*/, ThreadStartFn start,
                                     void* parameter, std::uint32_t flags, std::uint32_t* threadId) {
    // Flags of 0x00010000 leave 0 and pass; 0x00010004 leaves 4 and is refused.
    if ((flags & ~kStackSizeIsReservation) != 0) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    static std::atomic<std::uint32_t> nextThreadId{0x2000};
    auto thread = std::make_shared<Thread>();
    void* handle = NewHandle(thread);
    // Stored before the thread starts, so the new thread can already read it. The add comes first,
    // so the first id handed out is 0x2004.
    if (threadId != nullptr) *threadId = nextThreadId += 4;
    StartProgramThread(thread, [start, parameter] { return CallProgram(start, parameter); });
    return handle;
}

MERVAK_WINAPI void* CreateEventWShim(void* /*security*/, std::int32_t manualReset, std::int32_t initialState,
                                     const char16_t* name) {
    if (name != nullptr) {  // named events are not modelled
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    return NewHandle(std::make_shared<Event>(manualReset != 0, initialState != 0));
}

MERVAK_WINAPI std::int32_t SetEventShim(void* handle) {
    auto lock = LockKernel();
    // The temporary shared pointer dies with this statement; the held lock keeps the table's own
    // reference, and so the raw pointer, valid. A thread's handle fails the cast and is reported
    // like an unknown one.
    auto* event = dynamic_cast<Event*>(ObjectOfLocked(handle).get());
    if (event == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    event->Set();
    WakeWaiters();
    return 1;
}

// kWaitFailed, kWaitObject0 or kWaitTimeout; or nothing when the process ends.
std::optional<std::uint32_t> WaitForObject(void* handle, std::uint32_t timeoutMs) {
    auto lock = LockKernel();
    const std::shared_ptr<KernelObject> object = ObjectOfLocked(handle);
    if (object == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return kWaitFailed;
    }
    switch (WaitUntil(
        lock, [&] { return object->Signaled(); }, timeoutMs)) {
        case WaitResult::Ready:
            object->Consume();
            return kWaitObject0;
        case WaitResult::TimedOut:
            return kWaitTimeout;
        case WaitResult::Exiting:
            break;
    }
    return std::nullopt;
}

MERVAK_WINAPI std::uint32_t WaitForSingleObjectShim(void* handle, std::uint32_t timeoutMs) {
    const std::optional<std::uint32_t> result = WaitForObject(handle, timeoutMs);
    if (!result) EndThreadForExit();
    return *result;
}

MERVAK_WINAPI std::int32_t CloseHandleShim(void* handle) {
    auto lock = LockKernel();
    // Drops only the table's reference: a running thread carries on, and a wait already begun
    // keeps its object.
    if (TheKernel().handles.erase(reinterpret_cast<std::uintptr_t>(handle)) == 1) return 1;
    SetLastError(kErrorInvalidHandle);
    return 0;
}

MERVAK_WINAPI std::int32_t SetConsoleCtrlHandlerShim(ConsoleCtrlHandlerFn handler, std::int32_t add) {
    auto lock = LockKernel();
    auto& handlers = TheKernel().handlers;
    if (handler == nullptr) return 1;  // whether Ctrl+C is ignored: only the default handler would care
    if (add) {
        handlers.push_back(handler);
        return 1;
    }
    // Searches from the newest, so a handler added twice loses its latest registration first.
    const auto found = std::find(handlers.rbegin(), handlers.rend(), handler);
    if (found == handlers.rend()) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    // A reverse iterator's base lies one element past it, so it is advanced first. For {A, B, A},
    // removing A finds index 2, and the base of the next one is index 2 again.
    handlers.erase(std::next(found).base());
    return 1;
}

const LoadedImage::ImportBinding kBindings[] = {
    {"KERNEL32.dll", "ExitProcess", AddressOf(&ExitProcessShim)},
    {"KERNEL32.dll", "GetCommandLineW", AddressOf(&GetCommandLineWShim)},
    {"KERNEL32.dll", "GetCurrentProcessId", AddressOf(&GetCurrentProcessIdShim)},
    {"KERNEL32.dll", "GetLastError", AddressOf(&GetLastErrorShim)},
    {"KERNEL32.dll", "CreateThread", AddressOf(&CreateThreadShim)},
    {"KERNEL32.dll", "CreateEventW", AddressOf(&CreateEventWShim)},
    {"KERNEL32.dll", "SetEvent", AddressOf(&SetEventShim)},
    {"KERNEL32.dll", "WaitForSingleObject", AddressOf(&WaitForSingleObjectShim)},
    {"KERNEL32.dll", "CloseHandle", AddressOf(&CloseHandleShim)},
    {"KERNEL32.dll", "SetConsoleCtrlHandler", AddressOf(&SetConsoleCtrlHandlerShim)},
};

}  // namespace

ProgramExit RunProgram(const LoadedImage& program, std::u16string commandLine, std::uint32_t processId) {
    Kernel& k = TheKernel();
    {
        std::lock_guard lock(k.lock);
        k.commandLine = std::move(commandLine);
        k.processId = processId;
        k.exiting = false;
        k.exit = {};
        k.handlers.clear();
        k.handlerResults.clear();
    }
    const auto entry = std::bit_cast<ProgramEntryFn>(program.EntryPoint());
    std::jmp_buf exitJump;
    firstThreadExit = &exitJump;
    // setjmp gives 0 on the direct call and 1 when EndThreadForExit jumps back. By then the
    // process's end is already recorded, so the block is skipped.
    if (setjmp(exitJump) == 0) {
        const std::uint32_t code = entry(nullptr);
        EndProcess(code, false);
    }
    firstThreadExit = nullptr;
    // Every other thread has returned or stopped at its next wait; the
    // process's handlers go with it.
    std::unique_lock lock(k.lock);
    // Waiting here keeps a leftover thread from running program code into the next run.
    k.changed.wait(lock, [&] { return k.otherThreadsRunning == 0; });
    k.handlers.clear();
    return k.exit;
}

std::span<const LoadedImage::ImportBinding> ProgramImports() {
    return kBindings;
}

// Calls handlers on a new program thread, newest first, until one returns nonzero. If all decline,
// or none is registered, the process ends with kStatusControlCExit.
void RaiseConsoleControl(std::uint32_t ctrlType) {
    StartProgramThread(std::make_shared<Thread>(), [ctrlType]() -> std::uint32_t {
        std::vector<ConsoleCtrlHandlerFn> handlers;
        {
            auto lock = LockKernel();
            // A copy, because handlers run unlocked and may add or remove handlers meanwhile.
            handlers.assign(TheKernel().handlers.rbegin(), TheKernel().handlers.rend());
        }
        for (const ConsoleCtrlHandlerFn handler : handlers) {
            const std::int32_t handled = CallProgram(handler, ctrlType);
            auto lock = LockKernel();
            TheKernel().handlerResults.push_back(handled);
            if (handled) return 0;
        }
        EndProcess(kStatusControlCExit, true);
        return 0;
    });
}

std::size_t ConsoleHandlerCount() {
    auto lock = LockKernel();
    return TheKernel().handlers.size();
}

// Calls ready without the lock, so ready may use functions that take it, such as
// ConsoleHandlerCount.
bool AwaitKernelState(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        // A change between the check and the wait is caught by the next round.
        auto lock = LockKernel();
        // Waits in slices of at most 10 ms, so a missed notification costs no more than one slice;
        // a limit of 25 ms gives slices of about 10, 10 and 5.
        if (TheKernel().changed.wait_until(
                lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            return ready();
        }
    }
    return true;
}

std::vector<std::int32_t> ConsoleHandlerResults() {
    auto lock = LockKernel();
    return TheKernel().handlerResults;
}

std::unique_lock<std::mutex> LockKernel() {
    return std::unique_lock(TheKernel().lock);
}

void WakeWaiters() {
    TheKernel().changed.notify_all();
}

// The caller must hold the lock; it is released while waiting and held again on return, and ready
// runs under it. A timeout of 0 checks once without blocking.
WaitResult WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                     std::uint32_t timeoutMs) {
    Kernel& k = TheKernel();
    const auto done = [&] { return k.exiting || ready(); };
    if (timeoutMs == kInfinite)
        k.changed.wait(lock, done);
    else
        k.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    // Exit takes precedence even when the object is ready too.
    if (k.exiting) return WaitResult::Exiting;
    return ready() ? WaitResult::Ready : WaitResult::TimedOut;
}

// Call it without the kernel lock: the jump runs no destructors, and StopForGood takes the lock
// itself.
void EndThreadForExit() {
    if (firstThreadExit != nullptr) std::longjmp(*firstThreadExit, 1);
    StopForGood();
}

// Takes the lock itself, so callers must not hold it. Numbers run 0x100, 0x104 and so on, and are
// not reused after a close.
void* NewHandle(std::shared_ptr<KernelObject> object) {
    auto lock = LockKernel();
    Kernel& k = TheKernel();
    const std::uintptr_t handle = k.nextHandle;
    k.nextHandle += 4;
    k.handles.emplace(handle, std::move(object));
    return reinterpret_cast<void*>(handle);
}

// The caller must hold the lock. Unknown, closed and null handles all give null.
std::shared_ptr<KernelObject> ObjectOfLocked(void* handle) {
    const auto& handles = TheKernel().handles;
    const auto found = handles.find(reinterpret_cast<std::uintptr_t>(handle));
    return found != handles.end() ? found->second : nullptr;
}

void SetLastError(std::uint32_t error) {
    lastError = error;
}

}  // namespace mervak::pe
