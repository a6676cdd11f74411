#include "viewer_shipped/shipped_watch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "loader/standin_imports.h"
#include "pe_loader/mervak_dll.h"
#include "pe_loader/pe_file.h"
#include "platform/standin/standin_consumer.h"

namespace mervak::test::shipped {
namespace {

struct Images {
    pe::MervakDll dll;
    std::unique_ptr<pe::LoadedImage> watch;
    std::string error;
};

std::vector<pe::LoadedImage::ImportBinding> WatchImports() {
    std::vector<pe::LoadedImage::ImportBinding> bindings;
    for (const auto list : {pe::ProgramImports(), Kernel32Standins(), Advapi32Standins()})
        bindings.insert(bindings.end(), list.begin(), list.end());
    return bindings;
}

// Mapped until the process ends: threads that the program's end stopped
// still point into the exe.
const Images& LoadOnce() {
    static Images* const images = [] {
        auto* loaded = new Images;
        std::string error;
        loaded->dll = pe::LoadMervakDll(DllPath(), StandinImports(), &error);
        const std::optional<pe::PeFile> watch =
            loaded->dll.image ? pe::PeFile::Read(WatchPath(), &error) : std::nullopt;
        if (watch) loaded->watch = pe::LoadedImage::LoadProgram(*watch, WatchImports(), &error);
        if (loaded->watch == nullptr) {
            loaded->error = DllPath() + " and " + WatchPath() + ": " + error;
            return loaded;
        }
        return loaded;
    }();
    return *images;
}

}  // namespace

ShippedWatch::ShippedWatch() {
    const Images& images = LoadOnce();
    EXPECT_TRUE(Loaded()) << images.error;
    Reset();
}

void ShippedWatch::Reset() {
    standin::consumer::Reset();
    ResetMachine();
    ResetTraceCalls();
    SetProcess(kViewerProcessId, ProcessState::Running, kViewerCreationTime);
}

bool ShippedWatch::Loaded() const {
    return LoadOnce().watch != nullptr;
}

void ShippedWatch::Start(const std::u16string& arguments) {
    const pe::LoadedImage& watch = *LoadOnce().watch;
    std::u16string commandLine = u"mervak-watch.exe";
    if (!arguments.empty()) commandLine += u" " + arguments;
    std::packaged_task<pe::ProgramExit()> task(
        [&watch, commandLine] { return pe::RunProgram(watch, commandLine, kViewerProcessId); });
    run_ = task.get_future();
    // Not joined: a program that never ends must not hang the test's end.
    std::thread(std::move(task)).detach();
}

std::optional<pe::ProgramExit> ShippedWatch::Wait(std::chrono::seconds limit) {
    if (!run_ || run_->wait_for(limit) != std::future_status::ready) return std::nullopt;
    const pe::ProgramExit exit = run_->get();
    run_.reset();
    return exit;
}

std::optional<pe::ProgramExit> ShippedWatch::Run(const std::u16string& arguments) {
    Start(arguments);
    return Wait();
}

bool ShippedWatch::AwaitConsumer() const {
    return standin::consumer::WaitForConsumer(kSessionName);
}

bool ShippedWatch::DeliverBuffer() const {
    return standin::consumer::DeliverBuffer(kSessionName);
}

void ShippedWatch::WriteA(const char* message, std::int32_t logType) const {
    LoadOnce().dll.writeA(message, logType);
}

void ShippedWatch::WriteW(const char16_t* message, std::int32_t logType) const {
    LoadOnce().dll.writeW(message, logType);
}

}  // namespace mervak::test::shipped
