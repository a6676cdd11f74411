// The Linux library's counterpart of DllMain's one case: a host that
// unloads it (dlclose) while its process goes on must leave no registration
// behind, or the next enable request calls a callback whose code is gone.
// A destructor cannot tell an unload from the process's exit, as DllMain's
// reserved argument does; ending the registration at exit too is harmless,
// since the stand-in facility outlives every module and ignores writes on an
// ended registration.
#include "provider/provider_state.h"

namespace {

[[gnu::destructor]] void EndRegistrationOnUnload() {
    mervak::provider::UnregisterProvider();
}

}  // namespace
