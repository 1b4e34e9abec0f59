# Precompiled headers: what nearly every unit reads is parsed once per build
# instead of once per unit. Three sets, each compiled once in a target of its
# own and reused by every target of its kind (g++ takes a precompiled header
# only under the same optimisation and language options, so the test
# programs, unoptimised, have their own):
#   vx_precompile(<target> STANDARD)  the standard headers most units read (the
#                                      store, the workbooks, the pure rules)
#   vx_precompile(<target> JSON)      those and nlohmann/json (the commands,
#                                      sync and the cloud, where most units read it)
#   vx_precompile(<target> TESTS)     those, JSON and GoogleTest/GoogleMock
# cpp-httplib and Asio stay out: only the few units that serve or call HTTP or
# run the executor read them.
option(VX_PCH "Precompile the headers nearly every unit reads" ON)

set(VX_PCH_STANDARD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <expected> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <set> <span> <sstream> <string> <string_view> <system_error> <tuple> <unordered_map> <utility>
  <variant> <vector>)

if(VX_PCH)
  set(_vx_pch_source "${CMAKE_BINARY_DIR}/vx_pch_owner.cpp")
  file(CONFIGURE OUTPUT "${_vx_pch_source}" CONTENT "// The owner of a shared precompiled header.\n")
  set(_kinds STANDARD JSON)
  if(VX_BUILD_TESTS)
    list(APPEND _kinds TESTS)
  endif()
  foreach(_kind IN LISTS _kinds)
    string(TOLOWER "vx-pch-${_kind}" _owner)
    add_library(${_owner} OBJECT "${_vx_pch_source}")
    target_compile_options(${_owner} PRIVATE ${VX_WARNINGS})
    set(_headers ${VX_PCH_STANDARD_HEADERS})
    if(_kind STREQUAL "JSON" OR _kind STREQUAL "TESTS")
      target_link_libraries(${_owner} PRIVATE nlohmann_json::nlohmann_json)
      list(APPEND _headers <nlohmann/json.hpp>)
    endif()
    if(_kind STREQUAL "TESTS")
      target_compile_options(${_owner} PRIVATE ${VX_TEST_OPTIONS})
      target_link_libraries(${_owner} PRIVATE GTest::gmock GTest::gtest)
      list(APPEND _headers <gmock/gmock.h> <gtest/gtest.h>)
    endif()
    target_precompile_headers(${_owner} PRIVATE ${_headers})
  endforeach()
endif()

function(vx_precompile target kind)
  if(NOT VX_PCH)
    return()
  endif()
  string(TOLOWER "vx-pch-${kind}" _owner)
  if(NOT TARGET ${_owner})
    message(FATAL_ERROR "vx_precompile: no precompiled header set ${kind}")
  endif()
  target_precompile_headers(${target} REUSE_FROM ${_owner})
endfunction()
