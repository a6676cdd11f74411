// Standard output or error, as the viewer writes it: UTF-8 lines into a
// fixed buffer, handed over when the buffer fills and when Flush is called;
// to a console as UTF-16 (its wide-character call), with a colour per log
// type when asked; to anything else (a file, a pipe) as the UTF-8 bytes.
#pragma once

#include <cstdint>
#include <span>

#include "platform/trace_consumer.h"
#include "viewer/line_format.h"

namespace mervak::viewer {

class Output {
public:
    // storage: the UTF-8 pending; wide: room to convert it for a console,
    // as many units as storage has bytes (no byte becomes more than one).
    // Both outlive the output; kept apart from it, so that static storage
    // for them stays zeros that the image need not carry.
    constexpr Output(platform::Stream stream, std::span<char> storage, std::span<char16_t> wide)
        : stream_(stream), storage_(storage), wide_(wide), buffer_(storage, &Sink, this) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Starts afresh on the stream as it is now: nothing pending, not closed.
    // Colours are used when wanted and the stream is a console that has them.
    void Open(bool coloursWanted);

    OutputBuffer& Buffer() { return buffer_; }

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
    std::span<char> storage_;
    std::span<char16_t> wide_;
    OutputBuffer buffer_;
};

}  // namespace mervak::viewer
