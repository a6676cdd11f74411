// Puts the stand-in trace facility under a loaded MervakLogLib.dll. Wine's
// own ETW functions succeed and record nothing, so the DLL's imports of
// them are pointed at the stand-in, right after loading: DllMain does no
// work, so nothing has called them yet.
#pragma once

#include <windows.h>

namespace mervak::test {

// Patches the DLL's import address table; returns how many of the four ETW
// imports it routed (all four, or the test cannot trust what it sees).
int RouteEtwImportsToStandin(HMODULE dll);

}  // namespace mervak::test
