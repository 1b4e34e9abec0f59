# vx_weigh_tests(<test program> <sources...>)
# The cases that start the program (every test file that uses the running
# program fixture) keep two processors busy: the program serving and the test
# driving it, often with a browser or a second program besides. CTest is told
# so (PROCESSORS 2), so `ctest -j N` never runs more of them at once than the
# machine has cores for, and a slow machine does not turn their waits into
# failures; the library cases fill the cores around them. They are the long
# cases, so they start first (COST, which CTest otherwise learns only from an
# earlier run), and the short library cases fill the end of the run.
function(vx_weigh_tests exe)
  set(_suites "")
  foreach(_src IN LISTS ARGN)
    file(READ "${_src}" _text)
    if(NOT _text MATCHES "running_program\\.hpp")
      continue()
    endif()
    string(REGEX MATCHALL "TEST(_F|_P)?\\([ \n]*[A-Za-z0-9_]+" _cases "${_text}")
    foreach(_case IN LISTS _cases)
      string(REGEX REPLACE "^TEST(_F|_P)?\\([ \n]*" "" _suite "${_case}")
      list(APPEND _suites "${_suite}")
    endforeach()
  endforeach()
  if(NOT _suites)
    return()
  endif()
  list(REMOVE_DUPLICATES _suites)
  list(JOIN _suites "|" _alternatives)
  set(_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_weights.cmake")
  # Read by CTest after the discovered cases; a value-parameterised case is
  # named <prefix>/<suite>.<case>/<n>.
  file(CONFIGURE OUTPUT "${_file}" @ONLY CONTENT [=[
foreach(_test IN LISTS @exe@_TESTS)
  if(_test MATCHES "^([A-Za-z0-9_]+/)?(@_alternatives@)\\.")
    set_tests_properties("${_test}" PROPERTIES PROCESSORS 2 COST 10)
  endif()
endforeach()
]=])
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_file}")
endfunction()

# vx_one_program_suites(<out var> <sources...>)
# The suites of these test files whose fixture derives from
# OneProgramPerSuite (apps/desktop/backend/tests/support): their cases share
# one started program and so must run in one process.
function(vx_one_program_suites out)
  set(_suites "")
  foreach(_src IN LISTS ARGN)
    file(READ "${_src}" _text)
    string(REGEX MATCHALL "OneProgramPerSuite<[ \n]*[A-Za-z0-9_]+" _bases "${_text}")
    foreach(_base IN LISTS _bases)
      string(REGEX REPLACE "^OneProgramPerSuite<[ \n]*" "" _suite "${_base}")
      list(APPEND _suites "${_suite}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _suites)
  set(${out} "${_suites}" PARENT_SCOPE)
endfunction()
