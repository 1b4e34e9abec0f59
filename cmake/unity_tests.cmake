# vx_unity_tests(<target>)
# A test program's files are compiled in batches of up to 24 (a unity build):
# each batch compiles the fixtures and the test framework's and JSON library's
# instantiations once, and those are most of a test file's compile time. The
# batches and the order of their files come from cmake/unity_groups.py
# (--tests): no file sees a using-directive it does not declare itself.
option(VX_UNITY_TESTS "Compile each test program's files in batches" ON)
set(VX_UNITY_TEST_BATCH 24 CACHE STRING "Most test files in one unity batch")

function(vx_unity_tests target)
  if(NOT VX_UNITY_TESTS)
    return()
  endif()
  get_target_property(_srcs ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  set(_list "")
  set(_others "")
  foreach(_src IN LISTS _srcs)
    if(NOT IS_ABSOLUTE "${_src}")
      set(_src "${_dir}/${_src}")
    endif()
    if(NOT _src MATCHES "\\.cpp$")
      list(APPEND _others "${_src}")
      continue()
    endif()
    string(APPEND _list "${_src}\n")
    # A directive added or removed regroups the files at the next build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_src}")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/unity_groups.py")
  set(_list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity_sources.txt")
  file(WRITE "${_list_file}" "${_list}")
  execute_process(COMMAND "${VX_PYTHON}" "${CMAKE_SOURCE_DIR}/cmake/unity_groups.py" --tests
                          ${VX_UNITY_TEST_BATCH} "${_list_file}"
                  OUTPUT_VARIABLE _groups RESULT_VARIABLE _failed)
  if(_failed)
    message(FATAL_ERROR "unity_groups.py failed for ${target}")
  endif()
  string(REPLACE "\n" ";" _lines "${_groups}")
  set(_ordered "")
  foreach(_line IN LISTS _lines)
    if(_line STREQUAL "")
      continue()
    endif()
    string(REPLACE "\t" ";" _pair "${_line}")
    list(GET _pair 0 _src)
    list(GET _pair 1 _group)
    set_source_files_properties("${_src}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${target}_${_group}")
    list(APPEND _ordered "${_src}")
  endforeach()
  # A batch's files are included in the order of the target's sources.
  set_property(TARGET ${target} PROPERTY SOURCES ${_ordered} ${_others})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
