# Windows build: MervakLogLib.dll on ADVAPI32, its exports fixed by the
# module definition file, its version record from res/.
enable_language(RC)
configure_file(res/MervakLogLib.rc.in ${CMAKE_CURRENT_BINARY_DIR}/MervakLogLib.rc @ONLY)

add_library(MervakLogLib SHARED
    src/platform/windows/etw_advapi32.cpp
    src/platform/windows/dll_main.cpp
    res/MervakLogLib.def
    ${CMAKE_CURRENT_BINARY_DIR}/MervakLogLib.rc)
target_link_libraries(MervakLogLib PRIVATE mervak_provider advapi32)
target_include_directories(MervakLogLib PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
target_compile_definitions(mervak_provider PUBLIC _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN)
mervak_product_options(MervakLogLib)
set_target_properties(MervakLogLib PROPERTIES PREFIX "" OUTPUT_NAME MervakLogLib)

if(MSVC)
    target_link_options(MervakLogLib PRIVATE /DYNAMICBASE /HIGHENTROPYVA /NXCOMPAT)
    set_property(TARGET MervakLogLib mervak_provider PROPERTY MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
else()
    # The compiler's runtime goes inside the DLL, so that it imports only
    # system DLLs; no lib prefix; ASLR with high-entropy addresses and DEP.
    set_target_properties(MervakLogLib PROPERTIES IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
    target_link_options(MervakLogLib PRIVATE -static -static-libgcc -static-libstdc++
        -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat
        $<$<CONFIG:Release,MinSizeRel>:-s>)
endif()
