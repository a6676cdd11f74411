// The measured calls, shared by the timing benchmark and the instruction
// counter: each case makes one call, set up by its state.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_library.h"

namespace mervak::bench {

enum class State { Disabled, Enabled };

struct Case {
    std::string name;
    std::string floor;  // the case it is compared with; empty for a floor
    State state;
    void (*call)();
};

// A message of N characters, made before main so that a call only reads it.
template <typename CharT, std::size_t N>
inline const std::basic_string<CharT> kMessage(N, CharT('m'));

// One call of an export or a floor with its message of `bytes` bytes: as
// many characters for A, half as many code units for W.
template <auto write, typename CharT, std::size_t bytes>
void Call() {
    write(kMessage<CharT, bytes / sizeof(CharT)>.c_str(), TRACELOGGER_DEBUG);
}

using Wide = TRACELOGGER_WCHAR;

// The lengths in the names are bytes.
inline const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"floor/empty_export", "", State::Disabled, Call<MervakBenchEmptyExport, char, 16>},
        {"A/disabled", "floor/empty_export", State::Disabled, Call<TraceLoggerWriteA, char, 16>},
        {"W/disabled", "floor/empty_export", State::Disabled, Call<TraceLoggerWriteW, Wide, 16>},
        {"A/invalid_type", "floor/empty_export", State::Enabled,
         [] { TraceLoggerWriteA(kMessage<char, 16>.c_str(), 5); }},
        {"W/invalid_type", "floor/empty_export", State::Enabled,
         [] { TraceLoggerWriteW(kMessage<Wide, 8>.c_str(), -1); }},
        {"floor/write_A_0", "", State::Enabled, Call<MervakBenchWriteFloorA, char, 0>},
        {"floor/write_A_16", "", State::Enabled, Call<MervakBenchWriteFloorA, char, 16>},
        {"floor/write_A_256", "", State::Enabled, Call<MervakBenchWriteFloorA, char, 256>},
        {"floor/write_A_4096", "", State::Enabled, Call<MervakBenchWriteFloorA, char, 4096>},
        {"floor/write_A_65000", "", State::Enabled, Call<MervakBenchWriteFloorA, char, 65000>},
        {"floor/write_W_0", "", State::Enabled, Call<MervakBenchWriteFloorW, Wide, 0>},
        {"floor/write_W_16", "", State::Enabled, Call<MervakBenchWriteFloorW, Wide, 16>},
        {"floor/write_W_256", "", State::Enabled, Call<MervakBenchWriteFloorW, Wide, 256>},
        {"floor/write_W_4096", "", State::Enabled, Call<MervakBenchWriteFloorW, Wide, 4096>},
        {"floor/write_W_65000", "", State::Enabled, Call<MervakBenchWriteFloorW, Wide, 65000>},
        {"A/enabled_0", "floor/write_A_0", State::Enabled, Call<TraceLoggerWriteA, char, 0>},
        {"A/enabled_16", "floor/write_A_16", State::Enabled, Call<TraceLoggerWriteA, char, 16>},
        {"A/enabled_256", "floor/write_A_256", State::Enabled, Call<TraceLoggerWriteA, char, 256>},
        {"A/enabled_4096", "floor/write_A_4096", State::Enabled, Call<TraceLoggerWriteA, char, 4096>},
        {"A/enabled_65000", "floor/write_A_65000", State::Enabled, Call<TraceLoggerWriteA, char, 65000>},
        {"W/enabled_0", "floor/write_W_0", State::Enabled, Call<TraceLoggerWriteW, Wide, 0>},
        {"W/enabled_16", "floor/write_W_16", State::Enabled, Call<TraceLoggerWriteW, Wide, 16>},
        {"W/enabled_256", "floor/write_W_256", State::Enabled, Call<TraceLoggerWriteW, Wide, 256>},
        {"W/enabled_4096", "floor/write_W_4096", State::Enabled, Call<TraceLoggerWriteW, Wide, 4096>},
        {"W/enabled_65000", "floor/write_W_65000", State::Enabled, Call<TraceLoggerWriteW, Wide, 65000>},
    };
    return cases;
}

// Registers the provider (the first call) and puts it in the case's state.
inline void Prepare(State state) {
    TraceLoggerWriteA(nullptr, -1);
    if (state == State::Enabled)
        MervakBenchEnable(4);
    else
        MervakBenchDisable();
}

}  // namespace mervak::bench
