// CPU time the calling thread has used so far: a thread that sleeps in a
// wait uses none, one that spins or yields in a loop uses it all the while.
// One implementation per platform: the thread CPU clock (POSIX) or
// GetThreadTimes (Windows).
#pragma once

#include <chrono>

namespace mervak::test {

std::chrono::microseconds ThisThreadCpuTime();

}  // namespace mervak::test
