# vx_unity_tests(<target>)
# A test program's files are compiled in batches of up to eight (a unity
# build): its fixtures and the library headers are compiled once per batch
# instead of once per file. A file's namespace-scope using-directives reach
# the files after it in its batch, so only files with the same directives
# share one.
option(VX_UNITY_TESTS "Compile each test program's files in batches" ON)

function(vx_unity_tests target)
  if(NOT VX_UNITY_TESTS)
    return()
  endif()
  get_target_property(_srcs ${target} SOURCES)
  set(_keys "")
  foreach(_src IN LISTS _srcs)
    file(STRINGS "${_src}" _directives REGEX "^using namespace ")
    # A directive added or removed regroups the files at the next build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_src}")
    list(FILTER _directives EXCLUDE REGEX "literals")
    string(SHA1 _key "${_directives}")
    string(SUBSTRING "${_key}" 0 10 _key)
    list(APPEND _files_${_key} "${_src}")
    list(APPEND _keys "${_key}")
  endforeach()
  list(REMOVE_DUPLICATES _keys)
  foreach(_key IN LISTS _keys)
    set(_count 0)
    set(_batch 0)
    foreach(_src IN LISTS _files_${_key})
      set_source_files_properties("${_src}" PROPERTIES UNITY_GROUP "${_key}_${_batch}")
      math(EXPR _count "${_count} + 1")
      if(_count EQUAL 8)
        set(_count 0)
        math(EXPR _batch "${_batch} + 1")
      endif()
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
