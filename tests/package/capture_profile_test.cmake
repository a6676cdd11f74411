# The shipped WPR profile records with the viewer's buffer size, which holds
# the largest event (docs/api.md#size-limits): both read from their files.
#   cmake -DROOT=<repository> -P capture_profile_test.cmake
cmake_minimum_required(VERSION 3.20)
file(READ ${ROOT}/src/platform/trace_consumer.h header)
string(REGEX MATCH "kSessionBufferKilobytes = ([0-9]+);" found "${header}")
set(viewer "${CMAKE_MATCH_1}")
file(READ ${ROOT}/capture/Mervak.wprp profile)
string(REGEX MATCH "<BufferSize Value=\"([0-9]+)\" */>" found "${profile}")
set(recorder "${CMAKE_MATCH_1}")
if(viewer STREQUAL "" OR NOT recorder STREQUAL viewer)
    message(FATAL_ERROR "capture/Mervak.wprp's BufferSize is '${recorder}' KB, the viewer's '${viewer}' KB")
endif()
message(STATUS "both record with ${viewer} KB buffers")
