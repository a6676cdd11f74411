// mervak/spdlog_sink.h -- an spdlog sink that writes each message as one
// "Mervak" event, through TraceLoggerWriteW. Header-only; C++17.
//
//   #include <mervak/spdlog_sink.h>
//
//   auto sink = std::make_shared<mervak::spdlog_sink_mt>();
//   sink->set_pattern("[%n] %v");
//   spdlog::logger logger("service", sink);
//   logger.warn("disk almost full");   // an "Info" event: "[service] disk almost full"
//
// The message is formatted with the sink's pattern (or formatter), without
// the end of line the pattern adds, and written as UTF-16: spdlog's UTF-8,
// each ill-formed sequence shown as U+FFFD. As with every message of the
// library, the text ends at its first NUL.
//
// The log type follows the table every Mervak logging bridge shares:
//   critical, err   TRACELOGGER_CRITICAL
//   warn, info      TRACELOGGER_INFO
//   debug, trace    TRACELOGGER_DEBUG
//   off             nothing is written
// A function given to the constructor decides instead; it returns no log
// type (std::nullopt) for a message that is not to be written.
//
// A message that no trace session would receive is dropped before it is
// formatted: each sink holds a listener (mervak/listener.h), registered when
// the sink is made, and asks it first.
//
// The host links MervakLogLib as for the header below (on Windows its import
// library: the CMake target MervakLogLib::MervakLogLib, or the .lib), ADVAPI32
// (in Windows' default libraries) for the listener, and spdlog as it does
// already. A source file that includes this header cannot also include the
// platform's evntprov.h (mervak/listener.h says why). spdlog_sink_mt may be shared by any number of
// threads; spdlog_sink_st by one at a time, as spdlog's own _st sinks.
#pragma once

#include <spdlog/details/log_msg.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "../MervakLogLib.h"
#include "listener.h"

namespace mervak {

// The log type of a message at an spdlog level; none for off.
inline std::optional<TraceLoggerLogType> spdlog_log_type(spdlog::level::level_enum level) noexcept {
    switch (level) {
        case spdlog::level::critical:
        case spdlog::level::err:
            return TRACELOGGER_CRITICAL;
        case spdlog::level::warn:
        case spdlog::level::info:
            return TRACELOGGER_INFO;
        case spdlog::level::debug:
        case spdlog::level::trace:
            return TRACELOGGER_DEBUG;
        default:
            return std::nullopt;
    }
}

namespace detail {

using utf16_string = std::basic_string<TRACELOGGER_WCHAR>;

// Appends UTF-8 text as UTF-16, reading only utf8's own bytes. Each maximal
// part of an ill-formed sequence (a stray byte, a truncated sequence, an
// overlong form, a surrogate, a code point past U+10FFFF) becomes one
// U+FFFD, as the Unicode standard recommends and as decoders show it.
inline void append_utf16(std::string_view utf8, utf16_string& out) {
    constexpr TRACELOGGER_WCHAR kReplacement = 0xFFFD;
    out.reserve(out.size() + utf8.size());  // never more code units than bytes
    const auto* next = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = next + utf8.size();
    while (next != end) {
        const std::uint32_t lead = *next++;
        if (lead < 0x80) {
            out.push_back(static_cast<TRACELOGGER_WCHAR>(lead));
            continue;
        }
        // How many bytes follow the lead, and the range the first of them
        // must lie in: the narrower ranges exclude overlong forms,
        // surrogates (ED A0..BF) and code points past U+10FFFF (F4 90..BF).
        int trailing = 0;
        std::uint32_t low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            out.push_back(kReplacement);  // 80..C1, F5..FF never lead
            continue;
        }
        std::uint32_t code = lead & (0x3Fu >> trailing);
        for (; trailing > 0 && next != end && *next >= low && *next <= high; --trailing) {
            code = (code << 6) | (*next++ & 0x3Fu);
            low = 0x80;
            high = 0xBF;
        }
        if (trailing > 0) {
            out.push_back(kReplacement);  // the byte that broke it off starts afresh
        } else if (code < 0x10000) {
            out.push_back(static_cast<TRACELOGGER_WCHAR>(code));
        } else {
            out.push_back(static_cast<TRACELOGGER_WCHAR>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<TRACELOGGER_WCHAR>(0xDC00 + (code & 0x3FF)));
        }
    }
}

// The formatted message without the end of line the pattern ends it with:
// "\n", or "\r\n" (spdlog's default on Windows).
inline std::string_view without_end_of_line(std::string_view formatted) noexcept {
    if (!formatted.empty() && formatted.back() == '\n') formatted.remove_suffix(1);
    if (!formatted.empty() && formatted.back() == '\r') formatted.remove_suffix(1);
    return formatted;
}

}  // namespace detail

template <typename Mutex>
class spdlog_sink final : public spdlog::sinks::base_sink<Mutex> {
public:
    using log_type_function =
        std::function<std::optional<TraceLoggerLogType>(const spdlog::details::log_msg&)>;

    spdlog_sink() { MervakListenerStart(&listener_); }
    explicit spdlog_sink(log_type_function log_type) : log_type_(std::move(log_type)) {
        MervakListenerStart(&listener_);
    }
    ~spdlog_sink() override { MervakListenerStop(&listener_); }
    spdlog_sink(const spdlog_sink&) = delete;
    spdlog_sink& operator=(const spdlog_sink&) = delete;

protected:
    // Called with the sink's mutex held.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const std::optional<TraceLoggerLogType> log_type =
            log_type_ ? log_type_(msg) : spdlog_log_type(msg.level);
        if (!log_type || !MervakIsEnabled(&listener_, *log_type)) return;
        spdlog::memory_buf_t formatted;
        this->formatter_->format(msg, formatted);
        utf16_.clear();
        detail::append_utf16(detail::without_end_of_line({formatted.data(), formatted.size()}), utf16_);
        TraceLoggerWriteW(utf16_.c_str(), static_cast<std::int32_t>(*log_type));
    }

    void flush_() override {}  // nothing is kept: each message is written at once

private:
    MervakListener listener_{};
    log_type_function log_type_;
    // Kept from one message to the next, so that once it has grown to the
    // longest message a message costs no allocation.
    detail::utf16_string utf16_;
};

using spdlog_sink_mt = spdlog_sink<std::mutex>;
using spdlog_sink_st = spdlog_sink<spdlog::details::null_mutex>;

}  // namespace mervak
