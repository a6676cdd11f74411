// Counts the allocations a program makes: linking allocation_counter.cpp
// replaces malloc, calloc, realloc and operator new in that program.
#pragma once

namespace mervak::test {

// Counts the allocations made while it lives; operator new, malloc, calloc
// and realloc each count once per call, even when one calls another.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    int Count() const;
};

}  // namespace mervak::test
