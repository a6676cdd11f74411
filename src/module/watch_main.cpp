// mervak-watch.exe's entry point: there is no C runtime to call a main, so
// the platform starts here, with no arguments; the command line comes from
// the process, and the exit code goes back through ExitProcess.
#include <windows.h>

#include "viewer/watch.h"

extern "C" [[noreturn]] void WINAPI MervakWatchEntry() {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    ExitProcess(mervak::viewer::RunWatch(reinterpret_cast<const char16_t*>(GetCommandLineW())));
}
