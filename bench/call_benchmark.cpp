// Nanoseconds per call of every case, on 1, 2, 4 and 8 threads: throughput
// per thread must not fall as threads are added, since no path writes a
// shared cache line.
#include <benchmark/benchmark.h>

#include "bench/cases.h"

int main(int argc, char** argv) {
    for (const mervak::bench::Case& benchCase : mervak::bench::Cases()) {
        benchmark::RegisterBenchmark(benchCase.name.c_str(),
                                     [&benchCase](benchmark::State& state) {
                                         if (state.thread_index() == 0)
                                             mervak::bench::Prepare(benchCase.state);
                                         for (auto _ : state) benchCase.call();
                                     })
            ->ThreadRange(1, 8)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
