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

template <std::size_t N>
struct Messages {
    static inline const std::string narrow = std::string(N, 'm');
    static inline const std::basic_string<TRACELOGGER_WCHAR> wide =
        std::basic_string<TRACELOGGER_WCHAR>(N, TRACELOGGER_WCHAR('m'));
};

template <std::size_t N>
void WriteA() {
    TraceLoggerWriteA(Messages<N>::narrow.c_str(), TRACELOGGER_DEBUG);
}
template <std::size_t N>
void WriteW() {
    TraceLoggerWriteW(Messages<N>::wide.c_str(), TRACELOGGER_DEBUG);
}
template <std::size_t N>
void FloorA() {
    MervakBenchWriteFloorA(Messages<N>::narrow.c_str(), TRACELOGGER_DEBUG);
}
template <std::size_t N>
void FloorW() {
    MervakBenchWriteFloorW(Messages<N>::wide.c_str(), TRACELOGGER_DEBUG);
}

inline const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"floor/empty_export", "", State::Disabled,
         [] { MervakBenchEmptyExport(Messages<16>::narrow.c_str(), 4); }},
        {"A/disabled", "floor/empty_export", State::Disabled, WriteA<16>},
        {"W/disabled", "floor/empty_export", State::Disabled, WriteW<16>},
        {"A/invalid_type", "floor/empty_export", State::Enabled,
         [] { TraceLoggerWriteA(Messages<16>::narrow.c_str(), 5); }},
        {"W/invalid_type", "floor/empty_export", State::Enabled,
         [] { TraceLoggerWriteW(Messages<16>::wide.c_str(), -1); }},
        {"floor/write_A_0", "", State::Enabled, FloorA<0>},
        {"floor/write_A_16", "", State::Enabled, FloorA<16>},
        {"floor/write_A_256", "", State::Enabled, FloorA<256>},
        {"floor/write_W_0", "", State::Enabled, FloorW<0>},
        {"floor/write_W_16", "", State::Enabled, FloorW<16>},
        {"floor/write_W_256", "", State::Enabled, FloorW<256>},
        {"A/enabled_0", "floor/write_A_0", State::Enabled, WriteA<0>},
        {"A/enabled_16", "floor/write_A_16", State::Enabled, WriteA<16>},
        {"A/enabled_256", "floor/write_A_256", State::Enabled, WriteA<256>},
        {"W/enabled_0", "floor/write_W_0", State::Enabled, WriteW<0>},
        {"W/enabled_16", "floor/write_W_16", State::Enabled, WriteW<16>},
        {"W/enabled_256", "floor/write_W_256", State::Enabled, WriteW<256>},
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
