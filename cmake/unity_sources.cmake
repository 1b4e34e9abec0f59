# vx_unity_sources(<target>)
# A library's (or the backend's) sources compiled in batches of up to eight (a
# unity build), so the headers and templates they share are compiled once per
# batch instead of once per file. cmake/unity_groups.py chooses the batches so
# that no file can see another's internal helpers: files share a batch only
# when they have the same using-directives and neither mentions a name the
# other keeps to itself. The batches are chosen again whenever a source
# changes, since an edit may add such a name.
option(VX_UNITY "Compile the libraries' and the backend's sources in batches" ON)
# The system's interpreter first: a version manager's shim on PATH takes
# seconds a call, and every configure runs the grouping for each target.
find_program(VX_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(VX_PYTHON python3 REQUIRED)

function(vx_unity_sources target)
  if(NOT VX_UNITY)
    return()
  endif()
  get_target_property(_srcs ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  set(_list "")
  foreach(_src IN LISTS _srcs)
    if(NOT _src MATCHES "\\.cpp$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${_src}")
      set(_src "${_dir}/${_src}")
    endif()
    # Generated sources (carried files, zone data) stay on their own.
    string(FIND "${_src}" "${CMAKE_BINARY_DIR}/" _in_build)
    if(_in_build EQUAL 0)
      set_source_files_properties("${_src}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    string(APPEND _list "${_src}\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_src}")
  endforeach()
  vx_unity_groups(${target} "${_list}" _ordered 8)
endfunction()

# vx_unity_groups(<target> <sources, one a line> <out var> <unity_groups.py arguments...>)
# Puts each source in the batch cmake/unity_groups.py chooses, turns the
# target's unity build on, and sets <out var> to the sources in the order the
# script printed them.
function(vx_unity_groups target list out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/unity_groups.py")
  set(_list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity_sources.txt")
  file(WRITE "${_list_file}" "${list}")
  execute_process(COMMAND "${VX_PYTHON}" "${CMAKE_SOURCE_DIR}/cmake/unity_groups.py" ${ARGN} "${_list_file}"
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
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set(${out} "${_ordered}" PARENT_SCOPE)
endfunction()
