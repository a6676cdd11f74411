// main() of the tests that link MervakLogLib.dll through its import
// library: the loader has mapped it before main, and nothing has called it.
#include <gtest/gtest.h>

#include <cstdio>

#include "windows/standin_imports.h"

int main(int argc, char** argv) {
    HMODULE dll = GetModuleHandleW(L"MervakLogLib.dll");
    if (dll == nullptr || mervak::test::RouteEtwImportsToStandin(dll) != 4) {
        std::fprintf(stderr, "could not route MervakLogLib.dll's ETW imports to the stand-in\n");
        return 1;
    }
    // The program's own, where it holds a listener (the spdlog sink does).
    mervak::test::RouteEtwImportsToStandin(GetModuleHandleW(nullptr));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
