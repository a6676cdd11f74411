// Standard output or error, as the viewer writes it: UTF-8 lines into a
// fixed buffer, handed over when the buffer fills and when Flush is called;
// to a console as UTF-16 (its wide-character call), with a colour per log
// type when asked; to anything else (a file, a pipe) as the UTF-8 bytes.
#pragma once

#include <cstdint>

#include "platform/trace_consumer.h"
#include "viewer/line_format.h"

namespace mervak::viewer {

class Output {
public:
    static constexpr std::size_t kCapacity = 64 * 1024;

    explicit constexpr Output(platform::Stream stream)
        : stream_(stream), buffer_(storage_, &Sink, this) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Starts afresh on the stream as it is now: nothing pending, not closed.
    // Colours are used when wanted and the stream is a console that has them.
    void Open(bool coloursWanted);

    OutputBuffer& Buffer() { return buffer_; }
    bool IsConsole() const { return console_; }

    // The colour of the lines appended next: the log type's, at this level.
    void UseColourOf(std::uint8_t level);

    // Hands over everything pending, and leaves the console in its own
    // colours. False once the output has failed.
    bool Flush();
    bool Failed() const { return buffer_.Closed(); }
    // Why it failed: a Win32 error code.
    platform::Status Failure() const { return failure_; }

private:
    static bool Sink(void* context, const char* bytes, std::size_t size);
    bool Write(const char* bytes, std::size_t size);
    void SetAttributes(std::uint16_t attributes);

    platform::Stream stream_;
    bool console_ = false;
    bool colours_ = false;
    std::uint16_t consoleAttributes_ = 0;
    std::uint16_t currentAttributes_ = 0;
    platform::Status failure_ = platform::kSuccess;
    char storage_[kCapacity] = {};
    // A chunk of UTF-8 is never more UTF-16 units than it has bytes.
    char16_t wide_[kCapacity] = {};
    OutputBuffer buffer_;
};

}  // namespace mervak::viewer
