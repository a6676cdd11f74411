# GoogleTest: the system's natively; built from Debian's sources with the
# cross compiler for programs that run under Wine or qemu.
if(CMAKE_CROSSCOMPILING)
    set(MERVAK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${MERVAK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "-w")
    if(NOT TARGET GTest::gtest)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# The stand-in trace facility, built for the test programs' own target.
if(NOT TARGET mervak_standin)
    add_library(mervak_standin STATIC
        ${PROJECT_SOURCE_DIR}/src/platform/standin/trace_facility.cpp
        ${PROJECT_SOURCE_DIR}/src/platform/standin/event_decoder.cpp)
    target_include_directories(mervak_standin PUBLIC ${PROJECT_SOURCE_DIR}/src)
endif()

# Each test in a process of its own: the library registers once per process,
# and many tests start from a process that has not called it. Programs that
# cannot run at build time (cross builds) have their tests listed from the
# sources.
function(mervak_add_gtests target)
    if(CMAKE_CROSSCOMPILING)
        get_target_property(sources ${target} SOURCES)
        gtest_add_tests(TARGET ${target} SOURCES ${sources} TEST_LIST tests)
        if(ARGN)
            set_tests_properties(${tests} PROPERTIES ${ARGN})
        endif()
    elseif(ARGN)
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARGN})
    else()
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
    endif()
endfunction()
