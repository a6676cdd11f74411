// The loader's programs (program.h), on a fixture EXE of our own
// (fixture/program_fixture.c, built beside this test): each way a
// process ends returns control here with its code, from its first thread
// or any other, and the console's control events reach its handlers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "pe_file.h"
#include "pe_loader.h"
#include "program.h"

namespace mervak::pe {
namespace {

constexpr std::uint32_t kProcessId = 4100;

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = MERVAK_PROGRAM_FIXTURE;
        std::string error;
        file_ = PeFile::Read(path, &error);
        ASSERT_TRUE(file_.has_value()) << path << ": " << error;
        image_ = LoadedImage::LoadProgram(*file_, ProgramImports(), &error);
        ASSERT_NE(image_, nullptr) << error;
    }

    ProgramExit Run(const std::u16string& arguments) const {
        return RunProgram(*image_, u"program_fixture.exe " + arguments, kProcessId);
    }

    // Runs the program on a thread of its own, and raises the control event
    // once it has registered its handler.
    ProgramExit RunAndRaise(const std::u16string& arguments, std::uint32_t ctrlType) const {
        auto run = std::async(std::launch::async, [&] { return Run(arguments); });
        EXPECT_TRUE(AwaitKernelState([] { return ConsoleHandlerCount() == 1; }, std::chrono::seconds(10)));
        RaiseConsoleControl(ctrlType);
        EXPECT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "still running";
        return run.get();
    }

    std::optional<PeFile> file_;
    std::unique_ptr<LoadedImage> image_;
};

TEST_F(Program, IsMappedButItsEntryPointIsNotCalledByTheLoad) {
    EXPECT_EQ(file_->Characteristics() & kFileDll, 0);
    EXPECT_EQ(image_->EntryPoint(), image_->Base() + file_->EntryPointRva());
    EXPECT_EQ(image_->CallEntryPoint(kDllProcessAttach, nullptr), 0) << "a program has no DllMain";
}

TEST_F(Program, ADllIsRefusedAsAProgramAndAProgramAsADll) {
    std::string error;
    EXPECT_EQ(LoadedImage::Load(*file_, ProgramImports(), &error), nullptr);
    EXPECT_EQ(error, "image is not marked as a DLL");

    const char* dllPath = std::getenv("MERVAK_DLL");
    ASSERT_NE(dllPath, nullptr) << "set MERVAK_DLL to the path of the DLL";
    const std::optional<PeFile> dll = PeFile::Read(dllPath, &error);
    ASSERT_TRUE(dll.has_value()) << error;
    EXPECT_EQ(LoadedImage::LoadProgram(*dll, {}, &error), nullptr);
    EXPECT_EQ(error, "image is a DLL, not a program");
}

TEST_F(Program, EndsWithTheCodeOfExitProcessOnAnyThreadOrOfItsEntryPointsReturn) {
    const struct {
        std::u16string arguments;
        ProgramExit expected;
    } cases[] = {
        {u"exit 7", {7, true}},          {u"return 9", {9, false}},
        {u"thread-exit 11", {11, true}},  // the first thread is ended in its wait
        {u"thread-join 20", {21, true}}, {u"unknown", {1000, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.arguments.begin(), c.arguments.end()));
        const ProgramExit exit = Run(c.arguments);
        EXPECT_EQ(exit.code, c.expected.code);
        EXPECT_EQ(exit.calledExitProcess, c.expected.calledExitProcess);
    }
}

TEST_F(Program, AControlEventReachesTheHandlerOnANewThreadWithItsType) {
    for (const std::uint32_t type : {kCtrlC, kCtrlBreak, kCtrlClose, kCtrlLogoff, kCtrlShutdown}) {
        SCOPED_TRACE(type);
        const ProgramExit exit = RunAndRaise(u"ctrl 100", type);
        EXPECT_EQ(exit.code, 100 + type);
        EXPECT_EQ(ConsoleHandlerResults(), std::vector<std::int32_t>{1});
    }
}

TEST_F(Program, AControlEventNoHandlerTakesEndsTheProcessAsTheDefaultHandlerDoes) {
    const ProgramExit exit = RunAndRaise(u"ctrl-refused", kCtrlC);
    EXPECT_EQ(exit.code, kStatusControlCExit);
    EXPECT_TRUE(exit.calledExitProcess);
    EXPECT_EQ(ConsoleHandlerResults(), std::vector<std::int32_t>{0});
}

}  // namespace
}  // namespace mervak::pe
