// The module's entry point. Loading does nothing. When a host frees the
// library while its process goes on, the registration ends here: the
// platform could otherwise call EnableCallback in code that is gone. At
// process exit nothing is done; the registration ends with the process.
#include <windows.h>

#include "provider/provider_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID reserved) {
    const bool freedByHost = reason == DLL_PROCESS_DETACH && reserved == nullptr;
    if (freedByHost) mervak::provider::UnregisterProvider();
    return TRUE;
}
