# vx_library(NAME <target> [PCH STANDARD|JSON] [DEPS ...] [TEST_DEPS ...])
# One static library per folder: src/*.cpp (compiled in batches, with the
# precompiled headers PCH names, STANDARD by default), public headers under include/,
# the test fixtures under tests/ as <name>-test-support, and one test
# executable <name>-tests of every tests/**/*_test.cpp registered with CTest.
function(vx_library)
  cmake_parse_arguments(L "" "NAME;PCH" "DEPS;TEST_DEPS" ${ARGN})
  if(NOT L_PCH)
    set(L_PCH STANDARD)
  endif()
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(NOT _srcs)
    # A library whose modules are not written yet still has to link.
    set(_stub "${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}_empty.cpp")
    file(WRITE "${_stub}" "")
    set(_srcs "${_stub}")
  endif()
  add_library(${L_NAME} STATIC ${_srcs})
  target_include_directories(${L_NAME} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                       PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
  target_compile_options(${L_NAME} PRIVATE ${VX_WARNINGS})
  vx_unity_sources(${L_NAME})
  vx_precompile(${L_NAME} ${L_PCH})
  # The library's test fixtures (the headers under tests/), for its own tests
  # and for the tests and benchmarks of what is built on it.
  add_library(${L_NAME}-test-support INTERFACE)
  target_include_directories(${L_NAME}-test-support INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  target_link_libraries(${L_NAME}-test-support INTERFACE ${L_NAME} vx-test-support)
  if(VX_BUILD_TESTS)
    # One executable for all the library's tests; CTest still lists (and runs)
    # every test case on its own.
    file(GLOB_RECURSE _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp")
    if(_tests)
      set(_exe "${L_NAME}-tests")
      add_executable(${_exe} ${_tests})
      target_include_directories(${_exe} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
      target_link_libraries(${_exe} PRIVATE ${L_NAME}-test-support ${L_TEST_DEPS} GTest::gmock GTest::gtest_main)
      target_compile_options(${_exe} PRIVATE ${VX_WARNINGS} ${VX_TEST_OPTIONS})
      vx_unity_tests(${_exe})
      vx_precompile(${_exe} TESTS)
      set_target_properties(${_exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
      gtest_discover_tests(${_exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                           WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                           PROPERTIES ENVIRONMENT "VX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    endif()
  endif()
endfunction()
