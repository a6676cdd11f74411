# Windows x64 programs with Debian's MinGW-w64 GCC (package
# gcc-mingw-w64-x86-64, or g++-mingw-w64-x86-64-posix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc)
