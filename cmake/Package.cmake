# The package: one layout for both architectures, so that the x64 and ARM64
# builds install side by side into one prefix, and each architecture's zip
# holds what its hosts need.
#
#   include/MervakLogLib.h                the header, for both
#   include/mervak/spdlog_sink.h          the spdlog sink, header-only
#   include/mervak/listener.h             whether a session listens, header-only
#   <arch>/bin/MervakLogLib.dll           the DLL          (arch: x64, arm64)
#   <arch>/bin/MervakLogLib.pdb           its symbols      (component Symbols)
#   <arch>/bin/mervak-watch.exe           the viewer
#   <arch>/bin/mervak-watch.pdb           its symbols      (component Symbols)
#   <arch>/lib/MervakLogLib.lib           import library for MSVC hosts
#   <arch>/lib/libMervakLogLib.dll.a      import library for MinGW hosts
#   lib/cmake/MervakLogLib/               find_package(MervakLogLib) picks the
#                                         host's architecture
#   share/doc/MervakLogLib/LICENSE
#   capture/Mervak.wprp                   the recording profile of Windows
#                                         Performance Recorder, for both
#
# Components: Library (the default install) and Symbols, which only an
# explicit `cmake --install ... --component Symbols` or the packages install.
include(CMakePackageConfigHelpers)
set(MERVAK_CMAKE_DIR lib/cmake/MervakLogLib)

install(TARGETS MervakLogLib
    RUNTIME DESTINATION ${MERVAK_ARCH}/bin COMPONENT Library
    ARCHIVE DESTINATION ${MERVAK_ARCH}/lib COMPONENT Library)
install(FILES include/MervakLogLib.h DESTINATION include COMPONENT Library)
install(FILES include/mervak/spdlog_sink.h include/mervak/listener.h DESTINATION include/mervak COMPONENT Library)
install(FILES LICENSE DESTINATION share/doc/MervakLogLib COMPONENT Library)
install(FILES capture/Mervak.wprp DESTINATION capture COMPONENT Library)
if(MSVC)
    install(FILES $<TARGET_PDB_FILE:MervakLogLib> DESTINATION ${MERVAK_ARCH}/bin
        COMPONENT Symbols EXCLUDE_FROM_ALL)
else()
    install(FILES ${CMAKE_BINARY_DIR}/lib/MervakLogLib.lib DESTINATION ${MERVAK_ARCH}/lib COMPONENT Library)
    install(FILES ${CMAKE_BINARY_DIR}/bin/MervakLogLib.pdb DESTINATION ${MERVAK_ARCH}/bin
        COMPONENT Symbols EXCLUDE_FROM_ALL)
    install(TARGETS mervak-watch RUNTIME DESTINATION ${MERVAK_ARCH}/bin COMPONENT Library)
    install(FILES ${CMAKE_BINARY_DIR}/bin/mervak-watch.pdb DESTINATION ${MERVAK_ARCH}/bin
        COMPONENT Symbols EXCLUDE_FROM_ALL)
endif()

# Signing is optional and happens on the installed copy, after the
# reproducible build: the build tree's images stay the unsigned ones.
set(MERVAK_SIGN_PFX "" CACHE FILEPATH
    "Authenticode-sign the installed DLL and viewer with this PFX (password: MERVAK_SIGN_PASSWORD_FILE or MERVAK_SIGN_PASSWORD)")
set(MERVAK_SIGN_TIMESTAMP_URL "" CACHE STRING "Optional RFC 3161 timestamp server for signing")
if(MERVAK_SIGN_PFX)
    set(mervak_signed MervakLogLib.dll)
    if(TARGET mervak-watch)
        list(APPEND mervak_signed mervak-watch.exe)
    endif()
    foreach(file ${mervak_signed})
        install(CODE "
            set(image \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MERVAK_ARCH}/bin/${file}\")
            execute_process(COMMAND \"${PROJECT_SOURCE_DIR}/scripts/sign.sh\" --pfx \"${MERVAK_SIGN_PFX}\"
                                    --timestamp \"${MERVAK_SIGN_TIMESTAMP_URL}\" \"\${image}\"
                            COMMAND_ERROR_IS_FATAL ANY)"
            COMPONENT Library)
    endforeach()
endif()

# The package's version is the release's (CMakeLists.txt), not the version
# record's.
configure_file(cmake/MervakLogLibConfig.cmake.in ${CMAKE_BINARY_DIR}/MervakLogLibConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/MervakLogLibConfigVersion.cmake
    VERSION ${MERVAK_RELEASE_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/MervakLogLibConfig.cmake ${CMAKE_BINARY_DIR}/MervakLogLibConfigVersion.cmake
    DESTINATION ${MERVAK_CMAKE_DIR} COMPONENT Library)

# One zip per architecture and its symbols zip beside it:
#   MervakLogLib-<version>-win-<arch>.zip, MervakLogLib-<version>-win-<arch>-symbols.zip
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME MervakLogLib)
set(CPACK_PACKAGE_VENDOR "MervakLogLib")
set(CPACK_PACKAGE_FILE_NAME MervakLogLib-${MERVAK_RELEASE_VERSION}-win-${MERVAK_ARCH})
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Library Symbols)
set(CPACK_ARCHIVE_LIBRARY_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-symbols)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/dist)
include(CPack)
