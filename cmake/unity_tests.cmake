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
  vx_unity_groups(${target} "${_list}" _ordered --tests ${VX_UNITY_TEST_BATCH})
  # A batch's files are included in the order of the target's sources.
  set_property(TARGET ${target} PROPERTY SOURCES ${_ordered} ${_others})
endfunction()
