# Native build: the seam is bound to the stand-in trace facility, which is a
# shared library of its own, as ADVAPI32 is on Windows. It also exports the
# C API of its sessions (platform/standin/standin_sessions.h, implemented by
# src/module/standin_sessions.cpp with the reader), for tests in other languages.
add_library(mervak_standin SHARED ${MERVAK_STANDIN_FACILITY_SOURCES} ${MERVAK_FIELDS_SOURCES}
    ${MERVAK_SOURCE_DIR}/module/standin_sessions.cpp)
target_include_directories(mervak_standin PUBLIC src)
target_link_libraries(mervak_standin PRIVATE mervak_reader)

add_library(mervak_seam_standin OBJECT ${MERVAK_STANDIN_SEAM_SOURCES})
target_link_libraries(mervak_seam_standin PUBLIC mervak_standin)
set_target_properties(mervak_seam_standin PROPERTIES CXX_VISIBILITY_PRESET hidden)
mervak_product_options(mervak_seam_standin)

# The library as hosts load it: exactly the two exports, everything else hidden.
# Its one entry point ends the registration when a host unloads it, as the
# DLL's does.
add_library(MervakLogLib SHARED $<TARGET_OBJECTS:mervak_seam_standin> ${MERVAK_SOURCE_DIR}/module/library_main.cpp)
target_link_libraries(MervakLogLib PRIVATE mervak_provider mervak_standin)
target_include_directories(MervakLogLib PUBLIC include)
target_link_options(MervakLogLib PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/cmake/exports.map -Wl,--no-undefined)
set_target_properties(MervakLogLib PROPERTIES
    LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/exports.map)

# libadvapi32.so, beside the library: the platform's registration calls by
# their own names (src/module/standin_advapi32.cpp), for the bindings' own
# registration that asks whether a session listens.
add_library(mervak_standin_advapi32 SHARED ${MERVAK_SOURCE_DIR}/module/standin_advapi32.cpp)
target_link_libraries(mervak_standin_advapi32 PRIVATE mervak_standin)
target_link_options(mervak_standin_advapi32 PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/cmake/advapi32.map -Wl,--no-undefined)
set_target_properties(mervak_standin_advapi32 PROPERTIES OUTPUT_NAME advapi32
    LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/advapi32.map)
