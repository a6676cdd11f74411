// The shipped mervak-watch.exe with the shipped MervakLogLib.dll loaded
// beside it by the PE test loader, both once per process: the exe's imports
// bound to the stand-ins of ADVAPI32 and KERNEL32 (advapi32_standins.h,
// kernel32_standins.h, pe_loader/program.h), the DLL's to the stand-in trace
// facility, so that what the DLL writes reaches the sessions the exe starts.
// The exe is named by MERVAK_DLL's folder: the package's bin/ holds both.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>

#include "pe_loader/program.h"
#include "viewer_shipped/advapi32_standins.h"
#include "viewer_shipped/kernel32_standins.h"

namespace mervak::test::shipped {

// The viewer's own process id and creation time, which name its session.
inline constexpr std::uint32_t kViewerProcessId = 7340;
inline constexpr std::int64_t kViewerCreationTime = 133'899'999'000'000'000;
inline const std::u16string kSessionName = u"MervakWatch-7340-133899999000000000";

class ShippedWatch {
public:
    // Loads both images (a failure is a test failure) and sets up a fresh
    // machine: both streams pipes, no sessions, no calls recorded, only the
    // viewer's process running, UTC.
    ShippedWatch();
    ShippedWatch(const ShippedWatch&) = delete;
    ShippedWatch& operator=(const ShippedWatch&) = delete;
    bool Loaded() const;
    // The fresh machine again, for the next run.
    void Reset();

    // Runs `mervak-watch.exe <arguments>` on a thread of its own.
    void Start(const std::u16string& arguments);
    // Its end; empty when it has not ended within the limit.
    std::optional<pe::ProgramExit> Wait(std::chrono::seconds limit = std::chrono::seconds(30));
    // Start, then Wait: for runs that end on their own.
    std::optional<pe::ProgramExit> Run(const std::u16string& arguments);

    // Waits until the exe reads its session's events (is in ProcessTrace).
    bool AwaitConsumer() const;
    // Hands the session's consumer what the session holds, as one buffer,
    // and returns once the exe's BufferCallback has returned.
    bool DeliverBuffer() const;

    // The loaded DLL's exports, on the calling thread.
    void WriteA(const char* message, std::int32_t logType) const;
    void WriteW(const char16_t* message, std::int32_t logType) const;

private:
    std::optional<std::future<pe::ProgramExit>> run_;
};

// The calls of a run: the machine's and the trace functions'.
inline std::string Output() {
    return Written(Std::Output);
}
inline std::string Errors() {
    return Written(Std::Error);
}

}  // namespace mervak::test::shipped
