# Tests of the cross-built MervakLogLib.dll, run under Wine (the toolchain's
# emulator), with our stand-in trace facility put under the real DLL.

# GoogleTest from Debian's source package, built with the cross compiler.
set(MERVAK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${MERVAK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "-w")
include(GoogleTest)

add_library(mervak_standin STATIC
    ${PROJECT_SOURCE_DIR}/src/platform/standin/trace_facility.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/standin/event_decoder.cpp)
target_include_directories(mervak_standin PUBLIC ${PROJECT_SOURCE_DIR}/src)

# One persistent wineserver and one booted prefix for the whole run.
add_test(NAME wine.start COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine.sh --start)
add_test(NAME wine.stop COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine.sh --stop)
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${MERVAK_WINE_ENVIRONMENT}")
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${MERVAK_WINE_ENVIRONMENT}")

# Each test in a process of its own, as natively; the tests are listed from
# the sources, since the programs cannot run at build time.
function(mervak_wine_test name)
    add_executable(${name} ${ARGN})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE mervak_standin gtest)
    target_link_options(${name} PRIVATE -static)
    gtest_add_tests(TARGET ${name} SOURCES ${ARGN} TEST_LIST tests)
    set_tests_properties(${tests} PROPERTIES
        FIXTURES_REQUIRED wine ENVIRONMENT "${MERVAK_WINE_ENVIRONMENT}" TIMEOUT 120)
endfunction()

# Linked through the import library: the same behaviour tests as natively,
# plus the binary interface.
mervak_wine_test(dll_tests
    windows/linked_dll_main.cpp windows/standin_imports.cpp
    windows/binary_interface_test.cpp
    end_to_end_test.cpp registration_test.cpp concurrency_test.cpp support/c_host.c)
target_link_libraries(dll_tests PRIVATE MervakLogLib version)

# Loaded and freed at run time.
mervak_wine_test(unload_tests windows/standin_imports.cpp windows/unload_test.cpp)
target_link_libraries(unload_tests PRIVATE gtest_main)
target_include_directories(unload_tests PRIVATE ${PROJECT_SOURCE_DIR}/include)

# The installed package, used by a host project of its own.
add_test(NAME package.host_builds_and_runs_against_installed_package
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(package.host_builds_and_runs_against_installed_package PROPERTIES
    FIXTURES_REQUIRED wine ENVIRONMENT "${MERVAK_WINE_ENVIRONMENT}" TIMEOUT 300
    PASS_REGULAR_EXPRESSION "Logged to provider Mervak")
