# The ready-to-ship package: bin/MervakLogLib.dll, include/, the import
# libraries for MinGW (lib/libMervakLogLib.dll.a) and MSVC
# (lib/MervakLogLib.lib) hosts, and CMake package files, so that a host
# project writes find_package(MervakLogLib CONFIG REQUIRED) and links
# MervakLogLib::MervakLogLib.
include(CMakePackageConfigHelpers)
set(MERVAK_CMAKE_DIR lib/cmake/MervakLogLib)

install(TARGETS MervakLogLib RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(FILES include/MervakLogLib.h DESTINATION include)
install(FILES LICENSE DESTINATION share/doc/MervakLogLib)

if(NOT MSVC)
    # MSVC hosts need an import library in their own format, made from the
    # same module definition file.
    find_program(MERVAK_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/MervakLogLib.lib
        COMMAND ${MERVAK_DLLTOOL} -m i386:x86-64 -d ${PROJECT_SOURCE_DIR}/res/MervakLogLib.def
                -D MervakLogLib.dll -l ${CMAKE_BINARY_DIR}/MervakLogLib.lib
        DEPENDS ${PROJECT_SOURCE_DIR}/res/MervakLogLib.def
        COMMENT "Making the MSVC import library")
    add_custom_target(MervakLogLib_msvc_import_library ALL DEPENDS ${CMAKE_BINARY_DIR}/MervakLogLib.lib)
    install(FILES ${CMAKE_BINARY_DIR}/MervakLogLib.lib DESTINATION lib)
endif()

configure_file(cmake/MervakLogLibConfig.cmake.in ${CMAKE_BINARY_DIR}/MervakLogLibConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/MervakLogLibConfigVersion.cmake
    COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/MervakLogLibConfig.cmake ${CMAKE_BINARY_DIR}/MervakLogLibConfigVersion.cmake
    DESTINATION ${MERVAK_CMAKE_DIR})
