# MervakLogLib.dll with LLVM (clang, lld, llvm-windres), shared by the
# windows-x64 and windows-arm64 toolchains, which set MERVAK_WINDOWS_ARCH
# (x86_64 or aarch64) first. LLVM because lld writes the CodeView PDB that
# Windows debuggers read, and because it targets both architectures.
#
# The DLL links no runtime, so nothing here needs one: headers come from
# Debian's MinGW-w64 package (C and Windows SDK) and from MinGW GCC's
# libstdc++ (only its header-only parts are used), and the compiler's own
# checks build a static library rather than a program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MERVAK_WINDOWS_ARCH})
set(MERVAK_TARGET ${MERVAK_WINDOWS_ARCH}-w64-mingw32)

find_program(MERVAK_CLANG NAMES clang-19 REQUIRED)
find_program(MERVAK_CLANGXX NAMES clang++-19 REQUIRED)
find_program(MERVAK_WINDRES NAMES llvm-windres-19 REQUIRED)
set(CMAKE_C_COMPILER ${MERVAK_CLANG})
set(CMAKE_CXX_COMPILER ${MERVAK_CLANGXX})
set(CMAKE_ASM_COMPILER ${MERVAK_CLANG})
set(CMAKE_ASM_COMPILER_TARGET ${MERVAK_TARGET})
set(CMAKE_RC_COMPILER ${MERVAK_WINDRES})
set(CMAKE_C_COMPILER_TARGET ${MERVAK_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${MERVAK_TARGET})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(MERVAK_MINGW_INCLUDE /usr/share/mingw-w64/include)
find_program(MERVAK_MINGW_GXX x86_64-w64-mingw32-g++-posix)
if(MERVAK_MINGW_GXX)
    execute_process(COMMAND ${MERVAK_MINGW_GXX} -print-file-name=include OUTPUT_VARIABLE MERVAK_GCC_INCLUDE
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(MERVAK_LIBSTDCXX_INCLUDE ${MERVAK_GCC_INCLUDE}/c++)
endif()
if(NOT EXISTS ${MERVAK_MINGW_INCLUDE}/windows.h OR NOT EXISTS "${MERVAK_LIBSTDCXX_INCLUDE}/atomic")
    message(FATAL_ERROR "MinGW-w64 headers missing: apt-get install g++-mingw-w64-x86-64-posix")
endif()
execute_process(COMMAND ${MERVAK_CLANG} -print-resource-dir OUTPUT_VARIABLE MERVAK_CLANG_RESOURCES
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# Only these headers, in this order (libstdc++'s wrappers include_next the C
# headers): never the build machine's own /usr/include.
set(MERVAK_HEADERS
    "-nostdinc -isystem ${MERVAK_LIBSTDCXX_INCLUDE} -isystem ${MERVAK_LIBSTDCXX_INCLUDE}/x86_64-w64-mingw32 \
-isystem ${MERVAK_CLANG_RESOURCES}/include -isystem ${MERVAK_MINGW_INCLUDE}")
# CodeView for the PDB, and the unwind tables that debuggers, profilers and
# ETW's stack capture walk through our frames. No path of this machine
# reaches it: the checkout's are relative to the build folder (see
# reproducible-cc.sh), the toolchain's headers are named by fixed prefixes,
# and no compile command line is recorded.
set(MERVAK_DEBUG_INFO "-g -gcodeview -gno-codeview-command-line -fdebug-compilation-dir=. \
-fcoverage-compilation-dir=. -funwind-tables \
-ffile-prefix-map=${MERVAK_LIBSTDCXX_INCLUDE}=C:/toolchain/libstdc++ \
-ffile-prefix-map=${MERVAK_CLANG_RESOURCES}/include=C:/toolchain/clang \
-ffile-prefix-map=${MERVAK_MINGW_INCLUDE}=C:/toolchain/mingw-w64")
# On ARM64 every function that calls another keeps the x29 frame chain that
# the platform's ABI requires and ETW's fast stack walk follows; leaves stay
# frameless. (x64 stack walks use the unwind tables.)
if(MERVAK_WINDOWS_ARCH STREQUAL aarch64)
    string(APPEND MERVAK_DEBUG_INFO " -fno-omit-frame-pointer -momit-leaf-frame-pointer")
endif()
set(CMAKE_C_FLAGS_INIT "${MERVAK_HEADERS} ${MERVAK_DEBUG_INFO}")
set(CMAKE_CXX_FLAGS_INIT "${MERVAK_HEADERS} ${MERVAK_DEBUG_INFO}")
set(CMAKE_RC_FLAGS_INIT "--target=${MERVAK_TARGET} -I${MERVAK_MINGW_INCLUDE}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld")

# -O2: -O3 buys a DLL this small nothing.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_ASM_FLAGS_INIT "")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
