# Which files find_package(MervakLogLib) gives each kind of host: configures
# the probe project once per host, with the settings that host's toolchain
# would have, and checks what it resolved to or why it refused.
#   cmake -DPACKAGE=<installed package> -DWORK=<scratch folder> -P architecture_test.cmake
cmake_minimum_required(VERSION 3.20)
set(probe ${CMAKE_CURRENT_LIST_DIR}/probe)

# A copy of the package without its ARM64 files, as a user who unzipped
# only the x64 zip has.
file(REMOVE_RECURSE ${WORK})
file(COPY ${PACKAGE}/ DESTINATION ${WORK}/x64-only)
file(REMOVE_RECURSE ${WORK}/x64-only/arm64)

# Stand-ins for a toolchain's compiler, as the package sees one: what it
# prints for -dumpmachine, and its exit status.
function(fake_compiler name prints status)
    file(WRITE ${WORK}/${name} "#!/bin/sh\n[ \"$1\" = -dumpmachine ] && echo '${prints}'\nexit ${status}\n")
    file(CHMOD ${WORK}/${name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()
fake_compiler(x86_64-w64-mingw32-gcc x86_64-w64-mingw32 0)
fake_compiler(aarch64-w64-mingw32-clang aarch64-w64-windows-gnu 0)
fake_compiler(no-dumpmachine-cc "unknown option" 1)
fake_compiler(prints-no-triple-cc "gcc" 0)

set(failures 0)
set(index 0)

# Configures the probe as one kind of host (SETTINGS: NAME=VALUE...) and
# compares what it shows with EXPECTED.
function(host_resolves name package expected)
    math(EXPR index "${index} + 1")
    set(index ${index} PARENT_SCOPE)
    set(arguments -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SIZEOF_VOID_P=8)
    foreach(setting IN LISTS ARGN)
        list(APPEND arguments -D${setting})
    endforeach()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${probe} -B ${WORK}/probe-${index} -DMERVAK_PACKAGE_DIR=${package} ${arguments}
        OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
    string(REGEX MATCH "-- (resolved|refused): [^\n]*" shown "${output}")
    string(REGEX REPLACE "^-- " "" shown "${shown}")
    if(shown STREQUAL expected AND result EQUAL 0)
        message(STATUS "${name}: ${shown}")
    else()
        message(STATUS "${name}: FAILED\n  expected: ${expected}\n  got:      ${shown}\n${output}")
        math(EXPR failures "${failures} + 1")
        set(failures ${failures} PARENT_SCOPE)
    endif()
endfunction()

set(x64_msvc "resolved: dll=x64/bin/MervakLogLib.dll implib=x64/lib/MervakLogLib.lib include=include")
set(x64_mingw "resolved: dll=x64/bin/MervakLogLib.dll implib=x64/lib/libMervakLogLib.dll.a include=include")
set(arm64_msvc "resolved: dll=arm64/bin/MervakLogLib.dll implib=arm64/lib/MervakLogLib.lib include=include")
set(arm64_mingw "resolved: dll=arm64/bin/MervakLogLib.dll implib=arm64/lib/libMervakLogLib.dll.a include=include")
set(not_64_bit "refused: MervakLogLib is built for 64-bit Windows (x64 and ARM64); this project is 32-bit.")

host_resolves("MSVC x64" ${PACKAGE} "${x64_msvc}"
    MSVC=1 CMAKE_C_COMPILER_ARCHITECTURE_ID=x64 CMAKE_SYSTEM_PROCESSOR=AMD64)
host_resolves("MSVC ARM64, built on an x64 machine" ${PACKAGE} "${arm64_msvc}"
    MSVC=1 CMAKE_C_COMPILER_ARCHITECTURE_ID=ARM64 CMAKE_SYSTEM_PROCESSOR=AMD64)
host_resolves("MinGW x64" ${PACKAGE} "${x64_mingw}" CMAKE_SYSTEM_PROCESSOR=x86_64)
host_resolves("MinGW ARM64" ${PACKAGE} "${arm64_mingw}" CMAKE_SYSTEM_PROCESSOR=aarch64)
host_resolves("MinGW on a Windows x64 machine" ${PACKAGE} "${x64_mingw}" CMAKE_SYSTEM_PROCESSOR=AMD64)
host_resolves("MSVC 32-bit x86" ${PACKAGE} "${not_64_bit}"
    MSVC=1 CMAKE_C_COMPILER_ARCHITECTURE_ID=X86 CMAKE_SIZEOF_VOID_P=4)
host_resolves("MSVC 32-bit ARM" ${PACKAGE} "${not_64_bit}"
    MSVC=1 CMAKE_C_COMPILER_ARCHITECTURE_ID=ARMV7 CMAKE_SIZEOF_VOID_P=4)
host_resolves("a 64-bit architecture not built" ${PACKAGE}
    "refused: MervakLogLib is built for x64 and ARM64; this project's architecture is 'riscv64'."
    CMAKE_SYSTEM_PROCESSOR=riscv64)
# Toolchain files that leave CMAKE_SYSTEM_PROCESSOR empty: the compiler's
# own target decides.
host_resolves("MinGW GCC x64, no processor" ${PACKAGE} "${x64_mingw}"
    CMAKE_C_COMPILER=${WORK}/x86_64-w64-mingw32-gcc)
host_resolves("MinGW GCC x64, C++ only, no processor" ${PACKAGE} "${x64_mingw}"
    CMAKE_CXX_COMPILER=${WORK}/x86_64-w64-mingw32-gcc)
host_resolves("MinGW Clang ARM64, no processor" ${PACKAGE} "${arm64_mingw}"
    CMAKE_C_COMPILER=${WORK}/aarch64-w64-mingw32-clang)
host_resolves("Clang given its target, no processor" ${PACKAGE} "${arm64_mingw}"
    CMAKE_C_COMPILER_TARGET=aarch64-w64-mingw32 CMAKE_C_COMPILER=${WORK}/x86_64-w64-mingw32-gcc)
host_resolves("a processor set wins over the compiler's default target" ${PACKAGE} "${arm64_mingw}"
    CMAKE_SYSTEM_PROCESSOR=ARM64 CMAKE_C_COMPILER=${WORK}/x86_64-w64-mingw32-gcc)
# Both given: the processor ranks above the compiler's target, either way round.
host_resolves("a processor set wins over the target the compiler was given" ${PACKAGE} "${x64_mingw}"
    CMAKE_SYSTEM_PROCESSOR=AMD64 CMAKE_C_COMPILER_TARGET=aarch64-w64-mingw32)
host_resolves("a processor set wins over the C++ compiler's given target" ${PACKAGE} "${arm64_mingw}"
    CMAKE_SYSTEM_PROCESSOR=aarch64 CMAKE_CXX_COMPILER_TARGET=x86_64-w64-mingw32)
set(arm64ec "refused: MervakLogLib has no ARM64EC import library to link; an ARM64EC process can load the x64 DLL \
at run time instead (LoadLibraryW and GetProcAddress, with the header's PTRACELOGGERWRITEW).")
host_resolves("an ARM64EC target, no processor" ${PACKAGE} "${arm64ec}"
    CMAKE_CXX_COMPILER_TARGET=arm64ec-pc-windows-msvc)
host_resolves("MSVC ARM64EC" ${PACKAGE} "${arm64ec}"
    MSVC=1 CMAKE_C_COMPILER_ARCHITECTURE_ID=ARM64EC CMAKE_SYSTEM_PROCESSOR=ARM64)
set(cannot_tell "refused: MervakLogLib cannot tell this project's target architecture: set CMAKE_SYSTEM_PROCESSOR \
(in the toolchain file) to x86_64 or AMD64 for x64, or to aarch64 or ARM64 for ARM64.")
host_resolves("no processor, no compiler" ${PACKAGE} "${cannot_tell}")
host_resolves("no processor, a compiler without -dumpmachine" ${PACKAGE} "${cannot_tell}"
    CMAKE_C_COMPILER=${WORK}/no-dumpmachine-cc)
host_resolves("no processor, a compiler that prints no triple" ${PACKAGE} "${cannot_tell}"
    CMAKE_C_COMPILER=${WORK}/prints-no-triple-cc)
host_resolves("no processor, a compiler that is not there" ${PACKAGE} "${cannot_tell}"
    CMAKE_C_COMPILER=${WORK}/missing-cc)
host_resolves("not Windows" ${PACKAGE} "refused: MervakLogLib is a Windows DLL; this project targets Linux."
    CMAKE_SYSTEM_NAME=Linux CMAKE_SYSTEM_PROCESSOR=x86_64)
host_resolves("ARM64 with only the x64 zip" ${WORK}/x64-only
    "refused: this project builds for arm64, but this MervakLogLib package has no arm64 DLL: use MervakLogLib-1.0.0-win-arm64.zip."
    CMAKE_SYSTEM_PROCESSOR=aarch64)

file(REMOVE_RECURSE ${WORK})
if(failures)
    message(FATAL_ERROR "${failures} kinds of host resolved wrongly")
endif()
