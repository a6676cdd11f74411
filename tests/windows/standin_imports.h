// Puts the stand-in trace facility under a loaded MervakLogLib.dll. Wine's
// own ETW functions succeed and record nothing, so the DLL's imports of
// them are pointed at the stand-in, right after loading: DllMain does no
// work, so nothing has called them yet.
#pragma once

#include <windows.h>

namespace mervak::test {

// Patches a module's import address table; returns how many of its ETW
// imports it routed: EventRegister, EventUnregister, EventSetInformation,
// EventWriteTransfer (the DLL's four, all of which must be routed, or the
// test cannot trust what it sees), and EventProviderEnabled (a listener's,
// mervak/listener.h, in the program itself).
int RouteEtwImportsToStandin(HMODULE module);

}  // namespace mervak::test
