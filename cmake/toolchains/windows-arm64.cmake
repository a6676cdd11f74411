# MervakLogLib.dll for Windows on ARM64.
set(MERVAK_WINDOWS_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/windows-llvm.cmake)
