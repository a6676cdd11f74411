// Runs one case a given number of times, for valgrind's instruction count
// and memory trace (two lengths, so that set-up cancels out); or, with
// --allocations, every case while counting the allocations made.
//   mervak_bench_count CASE ITERATIONS
//   mervak_bench_count --allocations ITERATIONS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/cases.h"
#include "support/allocation_counter.h"

namespace {

const mervak::bench::Case* Find(const char* name) {
    for (const mervak::bench::Case& benchCase : mervak::bench::Cases())
        if (benchCase.name == name) return &benchCase;
    return nullptr;
}

void Run(const mervak::bench::Case& benchCase, long iterations) {
    mervak::bench::Prepare(benchCase.state);
    for (long i = 0; i < iterations; ++i) benchCase.call();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mervak_bench_count CASE|--allocations ITERATIONS\n");
        return 2;
    }
    const long iterations = std::atol(argv[2]);
    if (std::strcmp(argv[1], "--allocations") == 0) {
        int allocations = 0;
        for (const mervak::bench::Case& benchCase : mervak::bench::Cases()) {
            const mervak::test::AllocationCounter counter;  // the first call registers: counted too
            Run(benchCase, iterations);
            allocations += counter.Count();
        }
        std::printf("%d\n", allocations);
        return 0;
    }
    const mervak::bench::Case* benchCase = Find(argv[1]);
    if (benchCase == nullptr) {
        std::fprintf(stderr, "no case %s\n", argv[1]);
        return 2;
    }
    // Where this thread's stack is, so that a memory trace can tell its
    // stores from stores to memory other threads could share.
    std::printf("stack %p\n", static_cast<void*>(&benchCase));
    Run(*benchCase, iterations);
    return 0;
}
