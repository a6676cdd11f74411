// The imports a MervakLogLib.dll may have, bound for our PE test loader:
// ADVAPI32's four ETW functions to the stand-in trace facility, and
// KERNEL32's one-time initialisation to a shim. Each is a function of the
// image's calling convention that forwards to ours; the loader refuses an
// image that imports anything else.
#pragma once

#include <span>

#include "pe_loader/pe_loader.h"

namespace mervak::test {

std::span<const pe::LoadedImage::ImportBinding> StandinImports();

// The DLL to load: the MERVAK_DLL environment variable, or empty.
std::string DllPath();

}  // namespace mervak::test
