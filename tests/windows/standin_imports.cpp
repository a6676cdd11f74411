#include "windows/standin_imports.h"

#include <cstring>
#include <string>

#include "platform/standin/trace_facility.h"
#include "windows/pe_image.h"

namespace mervak::test {

int RouteEtwImportsToStandin(HMODULE module) {
    struct Route {
        const char* function;
        ULONGLONG target;
    };
    const Route routes[] = {
        {"EventRegister", reinterpret_cast<ULONGLONG>(&standin::EventRegister)},
        {"EventUnregister", reinterpret_cast<ULONGLONG>(&standin::EventUnregister)},
        {"EventSetInformation", reinterpret_cast<ULONGLONG>(&standin::EventSetInformation)},
        {"EventWriteTransfer", reinterpret_cast<ULONGLONG>(&standin::EventWriteTransfer)},
        {"EventProviderEnabled", reinterpret_cast<ULONGLONG>(&standin::EventProviderEnabled)},
    };
    int routed = 0;
    for (const PeImage::Import& import : PeImage(module).Imports()) {
        if (_stricmp(import.dll.c_str(), "ADVAPI32.dll") != 0) continue;
        for (const Route& route : routes) {
            if (import.function != route.function) continue;
            DWORD oldProtection = 0;
            VirtualProtect(import.slot, sizeof *import.slot, PAGE_READWRITE, &oldProtection);
            *import.slot = route.target;
            VirtualProtect(import.slot, sizeof *import.slot, oldProtection, &oldProtection);
            ++routed;
        }
    }
    return routed;
}

}  // namespace mervak::test
