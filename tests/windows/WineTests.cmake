# Tests of the installed x64 MervakLogLib.dll under Wine, built with MinGW
# GCC as a MinGW host would be: the DLL comes from the package, found with
# find_package, and the stand-in trace facility is put under it.
find_package(MervakLogLib 1.0 CONFIG REQUIRED PATHS ${MERVAK_PACKAGE_DIR} NO_DEFAULT_PATH)
get_target_property(MERVAK_DLL MervakLogLib::MervakLogLib IMPORTED_LOCATION)
get_filename_component(dll_folder ${MERVAK_DLL} DIRECTORY)
file(TO_NATIVE_PATH "${dll_folder}" dll_folder)
# The package's own DLL, found through the search path: no copy beside the
# tests. (cmake/wine.sh keeps its prefix in this build tree.)
set(MERVAK_WINE_ENVIRONMENT "WINEPATH=Z:${dll_folder}")
string(REPLACE "/" "\\\\" MERVAK_WINE_ENVIRONMENT "${MERVAK_WINE_ENVIRONMENT}")

# One persistent wineserver and one booted prefix for the whole run.
add_test(NAME wine.start COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine.sh --start)
add_test(NAME wine.stop COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine.sh --stop)
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${MERVAK_WINE_ENVIRONMENT}")
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${MERVAK_WINE_ENVIRONMENT}")

function(mervak_wine_test name)
    add_executable(${name} ${ARGN})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE mervak_standin GTest::gtest)
    target_link_options(${name} PRIVATE -static)
    mervak_add_gtests(${name} FIXTURES_REQUIRED wine ENVIRONMENT "${MERVAK_WINE_ENVIRONMENT}" TIMEOUT 120)
endfunction()

# Linked through the import library, as hosts link it: the same behaviour
# tests as natively, plus what only the system's loader shows.
mervak_wine_test(dll_tests
    windows/linked_dll_main.cpp windows/standin_imports.cpp windows/binary_interface_test.cpp
    support/thread_cpu_time_windows.cpp
    end_to_end_test.cpp registration_test.cpp concurrency_test.cpp support/c_host.c
    enable_callback_test.cpp support/enable_callback_standin.cpp)
target_link_libraries(dll_tests PRIVATE MervakLogLib::MervakLogLib version)

# Messages against unreadable pages (PAGE_NOACCESS), with what the DLL
# hands the platform recorded on its way to the stand-in.
mervak_wine_test(page_edge_tests
    windows/page_edge_main.cpp windows/standin_imports.cpp page_edge_test.cpp support/guarded_pages_windows.cpp
    support/handed_message.cpp)
target_link_libraries(page_edge_tests PRIVATE MervakLogLib::MervakLogLib)

# Loaded and freed at run time.
mervak_wine_test(unload_tests
    windows/standin_imports.cpp windows/loaded_library_windows.cpp unload_test.cpp)
target_link_libraries(unload_tests PRIVATE GTest::gtest_main)
target_include_directories(unload_tests PRIVATE ${MERVAK_PACKAGE_DIR}/include)
mervak_add_gtest_runner_test(unload_tests FIXTURES_REQUIRED wine ENVIRONMENT "${MERVAK_WINE_ENVIRONMENT}" TIMEOUT 120)

# The CMake section of docs/c-cpp.md, followed in a new folder against the
# installed package alone; the MinGW + spdlog recipe from its page; and the C
# and C++ samples as a user builds them: each run on Wine's own (recording-nothing) ETW, passing if it
# exits 0 after its calls reached the DLL (windows/sample_host_check.sh).
add_test(NAME package.host_project_copies_and_installs_the_dll_beside_the_program_and_runs
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
            ${MERVAK_PACKAGE_DIR})
add_test(NAME sample.mingw_spdlog_recipe_without_a_processor_builds_installs_and_runs_as_its_page_says
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/mingw_spdlog_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
            ${MERVAK_PACKAGE_DIR})
set_tests_properties(package.host_project_copies_and_installs_the_dll_beside_the_program_and_runs
    sample.mingw_spdlog_recipe_without_a_processor_builds_installs_and_runs_as_its_page_says PROPERTIES
    FIXTURES_REQUIRED wine ENVIRONMENT "${MERVAK_WINE_ENVIRONMENT}" TIMEOUT 300)

add_executable(hello_host ${PROJECT_SOURCE_DIR}/samples/c/hello_host.c)
target_link_libraries(hello_host PRIVATE MervakLogLib::MervakLogLib)
target_link_options(hello_host PRIVATE -static)
add_test(NAME sample.hello_host_registers_the_provider_and_exits_0
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/sample_host_check.sh $<TARGET_FILE:hello_host>)
# Loads the DLL by name at run time: only the header, no import library.
add_executable(load_at_run_time ${PROJECT_SOURCE_DIR}/samples/cpp/load_at_run_time.cpp)
target_include_directories(load_at_run_time PRIVATE ${MERVAK_PACKAGE_DIR}/include)
target_link_options(load_at_run_time PRIVATE -static)
add_test(NAME sample.load_at_run_time_registers_the_provider_and_exits_0
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/sample_host_check.sh $<TARGET_FILE:load_at_run_time>)
# Go's snippet of docs/other-languages.md, cross-built with Debian's Go.
add_test(NAME sample.go_registers_the_provider_and_exits_0
    COMMAND ${PROJECT_SOURCE_DIR}/tests/languages/go_sample_test.sh ${CMAKE_CURRENT_BINARY_DIR}/go ${PROJECT_SOURCE_DIR})
set_tests_properties(sample.go_registers_the_provider_and_exits_0 PROPERTIES TIMEOUT 300)
set_tests_properties(sample.hello_host_registers_the_provider_and_exits_0
    sample.load_at_run_time_registers_the_provider_and_exits_0 sample.go_registers_the_provider_and_exits_0 PROPERTIES
    FIXTURES_REQUIRED wine ENVIRONMENT "${MERVAK_WINE_ENVIRONMENT}")

# The header as non-MinGW hosts meet it: freestanding C on every target, and
# an MSVC-style host whose default calling convention is __vectorcall (/Gv),
# linked against the MSVC import library and run.
add_test(NAME header.compiles_as_freestanding_c
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/msvc_host_test.sh header ${PROJECT_SOURCE_DIR})
add_test(NAME msvc_host.vectorcall_default_links_and_calls_both_exports
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/msvc_host_test.sh vectorcall ${PROJECT_SOURCE_DIR}
            ${MERVAK_PACKAGE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/msvc-host)
set_tests_properties(msvc_host.vectorcall_default_links_and_calls_both_exports PROPERTIES
    FIXTURES_REQUIRED wine TIMEOUT 120)

# The spdlog sink from the installed package, compiled by MinGW GCC as C++17
# (UTF-16 as wchar_t), with Debian's spdlog and {fmt} headers used
# header-only, writing through the DLL: the same tests as natively.
set(spdlog_headers ${CMAKE_CURRENT_BINARY_DIR}/spdlog-headers)
file(MAKE_DIRECTORY ${spdlog_headers})
file(CREATE_LINK /usr/include/spdlog ${spdlog_headers}/spdlog SYMBOLIC)
file(CREATE_LINK /usr/include/fmt ${spdlog_headers}/fmt SYMBOLIC)
# The stand-in's routing is C++20, the sink's test C++17.
add_library(spdlog_sink_dll_main OBJECT windows/linked_dll_main.cpp windows/standin_imports.cpp)
target_include_directories(spdlog_sink_dll_main PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(spdlog_sink_dll_main PRIVATE mervak_standin GTest::gtest)
mervak_wine_test(spdlog_sink_dll_tests bridges/spdlog_sink_test.cpp)
target_link_libraries(spdlog_sink_dll_tests PRIVATE spdlog_sink_dll_main MervakLogLib::MervakLogLib)
target_include_directories(spdlog_sink_dll_tests SYSTEM PRIVATE ${spdlog_headers})
target_compile_definitions(spdlog_sink_dll_tests PRIVATE FMT_HEADER_ONLY
    MERVAK_LEVELS_TABLE="${CMAKE_CURRENT_SOURCE_DIR}/bridges/levels.tsv")
# The package's headers as the sink's own code, warnings and all.
set_target_properties(spdlog_sink_dll_tests PROPERTIES CXX_STANDARD 17 NO_SYSTEM_FROM_IMPORTED ON)

# The shipped mervak-watch.exe on Wine's trace consumer stubs: the options,
# and each way a run that cannot watch ends, with its line and its code and
# without hanging (windows/watch_wine_test.sh).
set(watch_exe ${MERVAK_PACKAGE_DIR}/x64/bin/mervak-watch.exe)
set(watch_check ${CMAKE_CURRENT_SOURCE_DIR}/windows/watch_wine_test.sh ${watch_exe})
set(missing_capture "Z:\\nonexistent\\missing.etl")
add_test(NAME watch.wine_help_exits_0 COMMAND ${watch_check} 0 "" "Usage: mervak-watch" --help)
add_test(NAME watch.wine_unknown_option_exits_2
    COMMAND ${watch_check} 2 "mervak-watch: unknown option '--bogus' (see mervak-watch --help)" "" --bogus)
add_test(NAME watch.wine_version_exits_0 COMMAND ${watch_check} 0 "" "mervak-watch ${PROJECT_VERSION}" --version)
add_test(NAME watch.wine_level_out_of_range_exits_2
    COMMAND ${watch_check} 2
            "mervak-watch: --level takes a log type's name or a level from 0 to 255, not '256' (see mervak-watch --help)"
            "" --level=256)
add_test(NAME watch.wine_option_without_its_value_exits_2
    COMMAND ${watch_check} 2 "mervak-watch: this option needs a value: '--pid' (see mervak-watch --help)" "" --pid)
# Wine's OpenTraceW fails with error 5, after StartTraceW and EnableTraceEx2
# succeed: the run stops its session and says so.
set(watch_denied
    "mervak-watch: access denied: run it from an elevated prompt, as an administrator or a member of Performance Log Users")
add_test(NAME watch.wine_live_run_ends_with_its_message_and_a_code_and_does_not_hang
    COMMAND ${watch_check} 3 "${watch_denied}" "")
# The same run with --save: the file it created goes with the failure.
set(watch_failed_save ${CMAKE_CURRENT_BINARY_DIR}/wine-failed-save.etl)
add_test(NAME watch.wine_failed_live_run_leaves_no_save_file
    COMMAND ${CMAKE_COMMAND} -E env ABSENT_AFTER=${watch_failed_save}
            ${watch_check} 3 "${watch_denied}" "" --save "Z:${watch_failed_save}")
add_test(NAME watch.wine_missing_capture_names_the_file
    COMMAND ${watch_check} 5 "mervak-watch: cannot open ${missing_capture}: no such file" "" ${missing_capture})
set_tests_properties(watch.wine_help_exits_0 watch.wine_version_exits_0 watch.wine_unknown_option_exits_2
    watch.wine_level_out_of_range_exits_2 watch.wine_option_without_its_value_exits_2
    watch.wine_live_run_ends_with_its_message_and_a_code_and_does_not_hang watch.wine_failed_live_run_leaves_no_save_file
    watch.wine_missing_capture_names_the_file PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)
