/* A host built as MSVC builds C, with __vectorcall as its default calling
 * convention (/Gv) and no C runtime: the header's explicit convention must
 * make it link against, and call, the exports as the DLL defines them. It
 * says so only once every call has returned. */
#include "MervakLogLib.h"

#define KERNEL32 __declspec(dllimport)
KERNEL32 void* __stdcall GetModuleHandleA(const char* name);
KERNEL32 void* __stdcall GetProcAddress(void* module, const char* name);
KERNEL32 void* __stdcall GetStdHandle(unsigned long which);
KERNEL32 int __stdcall WriteFile(void* file, const void* bytes, unsigned long size, unsigned long* written,
                                 void* overlapped);
KERNEL32 __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

static void __cdecl Say(const char* text) {
    unsigned long length = 0, written = 0;
    while (text[length] != '\0') ++length;
    WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

void __cdecl HostMain(void) {
    void* dll = GetModuleHandleA("MervakLogLib.dll");
    PTRACELOGGERWRITEA writeA = (PTRACELOGGERWRITEA)GetProcAddress(dll, "TraceLoggerWriteA");
    PTRACELOGGERWRITEW writeW = (PTRACELOGGERWRITEW)GetProcAddress(dll, "TraceLoggerWriteW");
    if (writeA != TraceLoggerWriteA || writeW != TraceLoggerWriteW) {
        Say("the import library and GetProcAddress disagree\n");
        ExitProcess(2);
    }
    TraceLoggerWriteA("from a /Gv host", TRACELOGGER_INFO);
    TraceLoggerWriteW(L"from a /Gv host", TRACELOGGER_DEBUG);
    writeA("through GetProcAddress", TRACELOGGER_ALWAYS);
    writeW(L"through GetProcAddress", 7);
    Say("vectorcall host: 4 calls returned\n");
    ExitProcess(0);
}
