// The module's entry point, and its only code outside the provider and the
// platform seam: loading does nothing, and neither does anything else but
// one case. When a host frees the library while its process goes on, the
// registration ends here, since the platform could otherwise call the enable
// callback in code that is gone. At process exit (reserved is not null)
// nothing is done: the registration ends with the process.
#include <windows.h>

#include "provider/provider_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID reserved) {
    const bool freedByHost = reason == DLL_PROCESS_DETACH && reserved == nullptr;
    if (freedByHost) mervak::provider::UnregisterProvider();
    return TRUE;
}
