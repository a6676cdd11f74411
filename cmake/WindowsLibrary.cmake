# MervakLogLib.dll: the provider on ADVAPI32, its entry point, its exports
# fixed by the module definition file, its version record from res/. It
# links no C or C++ runtime: its entry point is DllMain itself, it imports
# only what src/platform/windows/*.def list, and nothing runs at load.
enable_language(RC)
configure_file(res/MervakLogLib.rc.in ${CMAKE_CURRENT_BINARY_DIR}/MervakLogLib.rc @ONLY)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|x64)$")
    set(MERVAK_ARCH x64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|ARM64|arm64)$")
    set(MERVAK_ARCH arm64)
else()
    message(FATAL_ERROR "MervakLogLib.dll is built for x64 and ARM64, not ${CMAKE_SYSTEM_PROCESSOR}")
endif()
if(MSVC AND CMAKE_GENERATOR_PLATFORM)
    string(TOLOWER "${CMAKE_GENERATOR_PLATFORM}" MERVAK_ARCH)
endif()

add_library(MervakLogLib SHARED
    src/platform/windows/windows_platform.cpp
    src/module/dll_main.cpp
    res/MervakLogLib.def
    ${CMAKE_CURRENT_BINARY_DIR}/MervakLogLib.rc)
target_link_libraries(MervakLogLib PRIVATE mervak_provider)
target_include_directories(MervakLogLib PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
target_compile_definitions(mervak_provider PUBLIC _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN)
mervak_product_options(MervakLogLib)
set_target_properties(MervakLogLib PROPERTIES
    PREFIX "" OUTPUT_NAME MervakLogLib
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    PDB_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

if(MSVC)
    # Not buildable on the Linux machines we build on; written to the same
    # rules as the LLVM build below.
    # - /NODEFAULTLIB and /ENTRY:DllMain: no CRT start-up, no CRT at all.
    # - /GS-: the security cookie is set up by the CRT's entry point, which
    #   this DLL does not have, so a /GS check would compare against a
    #   cookie nobody randomised. Nothing here needs it: the only stack
    #   objects are fixed-size descriptors, and no caller's data is copied.
    # - /Zl: objects name no default library; no exceptions and no RTTI
    #   (mervak_product_options), so no unwinding runtime either.
    # - Run-time checks (/RTC) call into the CRT: never for this DLL.
    # - /Brepro, /PDBALTPATH and /RELEASE: reproducible, PDB named by file
    #   name only, checksum set.
    string(REPLACE "/EHsc" "" CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS}")
    foreach(config DEBUG RELWITHDEBINFO)
        string(REGEX REPLACE "/RTC[1csu]*" "" CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
        string(REGEX REPLACE "/RTC[1csu]*" "" CMAKE_C_FLAGS_${config} "${CMAKE_C_FLAGS_${config}}")
    endforeach()
    set(CMAKE_MSVC_DEBUG_INFORMATION_FORMAT ProgramDatabase)
    foreach(target MervakLogLib mervak_provider)
        target_compile_options(${target} PRIVATE /GS- /Zl /Zi /EHs-c- /D_HAS_EXCEPTIONS=0 /Brepro)
    endforeach()
    target_link_libraries(MervakLogLib PRIVATE advapi32 kernel32)
    # - No Control Flow Guard yet: the load configuration and the guard's
    #   default targets below are written for clang and lld (a section
    #   attribute, GNU assembly), and no Windows machine is at hand to write
    #   and try their MSVC forms (MASM, armasm64). The shipped DLLs are the
    #   LLVM ones.
    target_link_options(MervakLogLib PRIVATE /NODEFAULTLIB /ENTRY:DllMain /DEBUG /PDBALTPATH:%_PDB%
        /RELEASE /Brepro /OPT:REF /OPT:ICF /DYNAMICBASE /HIGHENTROPYVA /NXCOMPAT)
    return()
endif()

# Control Flow Guard: every indirect call is checked against the image's
# function table, so the DLL loads into processes that require the guard of
# every module; on x64 it is also marked compatible with shadow stacks. The
# load configuration that carries the guard's data is our own
# (src/module/load_config.cpp), with default guard targets per
# architecture. The PE headers name Windows 8 (6.2), where
# EventSetInformation arrived: an older system refuses the DLL as too new
# rather than failing to bind an import.
enable_language(ASM)
target_sources(MervakLogLib PRIVATE src/module/load_config.cpp src/module/guard_defaults_${MERVAK_ARCH}.S)
foreach(target MervakLogLib mervak_provider)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-mguard=cf>)
endforeach()
target_link_options(MervakLogLib PRIVATE -Wl,--guard-cf -Wl,--fatal-warnings
    -Wl,--major-os-version=6 -Wl,--minor-os-version=2
    -Wl,--major-subsystem-version=6 -Wl,--minor-subsystem-version=2)
if(MERVAK_ARCH STREQUAL x64)
    target_link_options(MervakLogLib PRIVATE -Wl,--Xlink=-cetcompat)
endif()

# Import libraries of exactly what the seam may call, for this architecture,
# and nothing else: not the toolchain's usual list of Windows libraries.
set(CMAKE_C_STANDARD_LIBRARIES "")
set(CMAKE_CXX_STANDARD_LIBRARIES "")
find_program(MERVAK_DLLTOOL NAMES llvm-dlltool-19 REQUIRED)
set(MERVAK_DLLTOOL_MACHINE_x64 i386:x86-64)
set(MERVAK_DLLTOOL_MACHINE_arm64 arm64)
set(MERVAK_DLLTOOL_MACHINE ${MERVAK_DLLTOOL_MACHINE_${MERVAK_ARCH}})
set(system_import_libraries)
foreach(system_dll advapi32 kernel32)
    set(definition ${PROJECT_SOURCE_DIR}/src/platform/windows/${system_dll}.def)
    set(library ${CMAKE_BINARY_DIR}/system/lib${system_dll}.a)
    add_custom_command(OUTPUT ${library}
        COMMAND ${MERVAK_DLLTOOL} -m ${MERVAK_DLLTOOL_MACHINE} -d ${definition} -l ${library}
        DEPENDS ${definition} VERBATIM)
    list(APPEND system_import_libraries ${library})
endforeach()
add_custom_target(mervak_system_import_libraries DEPENDS ${system_import_libraries})
add_dependencies(MervakLogLib mervak_system_import_libraries)
target_link_libraries(MervakLogLib PRIVATE ${system_import_libraries})

# Reproducible to the byte, whatever the checkout's path, the clock or the
# machine: no absolute path reaches the objects or the PDB (whose GUID,
# written into the DLL, hashes its content); the timestamp is a hash of the
# image (/Brepro); the PDB is named by file name only; the checksum is
# computed from the final bytes.
set(MERVAK_REPRODUCIBLE_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/reproducible-cc.sh ${PROJECT_SOURCE_DIR})
file(RELATIVE_PATH build_folder ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
foreach(target MervakLogLib mervak_provider)
    # Nothing would run a static constructor or destructor: there is no
    # runtime start-up. Every global is constinit; the compiler proves it.
    target_compile_options(${target} PRIVATE -Wglobal-constructors -Wexit-time-destructors)
    set_target_properties(${target} PROPERTIES
        C_COMPILER_LAUNCHER "${MERVAK_REPRODUCIBLE_LAUNCHER}"
        CXX_COMPILER_LAUNCHER "${MERVAK_REPRODUCIBLE_LAUNCHER}"
        CXX_LINKER_LAUNCHER "${MERVAK_REPRODUCIBLE_LAUNCHER}")
endforeach()
# lld records its own path and its command line in the PDB. It runs as
# toolchain/ld.lld, a link in the build folder, so that the path recorded is
# relative; and a sysroot that names no folder of this machine keeps the
# driver's library search paths (nothing is found by search) out of it.
find_program(MERVAK_LLD NAMES ld.lld-19 REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/toolchain)
file(CREATE_LINK ${MERVAK_LLD} ${CMAKE_BINARY_DIR}/toolchain/ld.lld SYMBOLIC)
target_link_options(MervakLogLib PRIVATE
    -Wno-unused-command-line-argument  # the compile flags CMake repeats on the link line
    --ld-path=toolchain/ld.lld --sysroot=C:/toolchain/mingw-w64
    -nostdlib -Wl,--entry=DllMain
    -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat
    -Wl,--gc-sections -Wl,--Xlink=-merge:.buildid=.rdata
    -Wl,--pdb=bin/MervakLogLib.pdb -Wl,--Xlink=-pdbaltpath:%_PDB%
    -Wl,--Xlink=-pdbsourcepath:C:/MervakLogLib/${build_folder}
    -Wl,--Xlink=-Brepro)
set_target_properties(MervakLogLib PROPERTIES IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(TARGET MervakLogLib POST_BUILD
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/pe_checksum.py $<TARGET_FILE:MervakLogLib>
    VERBATIM)

# MSVC hosts take an import library in their own format, made from the same
# module definition file.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/lib/MervakLogLib.lib
    COMMAND ${MERVAK_DLLTOOL} -m ${MERVAK_DLLTOOL_MACHINE} -d ${PROJECT_SOURCE_DIR}/res/MervakLogLib.def
            -D MervakLogLib.dll -l ${CMAKE_BINARY_DIR}/lib/MervakLogLib.lib
    DEPENDS ${PROJECT_SOURCE_DIR}/res/MervakLogLib.def VERBATIM
    COMMENT "Making the MSVC import library")
add_custom_target(MervakLogLib_msvc_import_library ALL DEPENDS ${CMAKE_BINARY_DIR}/lib/MervakLogLib.lib)
