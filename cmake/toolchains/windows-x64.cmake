# MervakLogLib.dll for Windows x64.
set(MERVAK_WINDOWS_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/windows-llvm.cmake)
