# Static SQLCipher from the amalgamation that scripts/setup generates in .deps/.
set(VX_SQLCIPHER_DIR "${CMAKE_SOURCE_DIR}/.deps/sqlcipher")
if(NOT EXISTS "${VX_SQLCIPHER_DIR}/sqlite3.c")
  message(FATAL_ERROR "SQLCipher amalgamation missing: run scripts/setup first")
endif()
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

# The definitions come from the one file the fuzz build reads too.
set(VX_SQLCIPHER_DEFINES_PUBLIC "")
set(VX_SQLCIPHER_DEFINES_PRIVATE "")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/sqlcipher_defines.txt")
file(STRINGS "${CMAKE_SOURCE_DIR}/cmake/sqlcipher_defines.txt" _vx_sqlcipher_lines REGEX "^(public|private) ")
foreach(_line IN LISTS _vx_sqlcipher_lines)
  string(REGEX MATCH "^(public|private) +([^ ]+)" _ "${_line}")
  string(TOUPPER "${CMAKE_MATCH_1}" _scope)
  list(APPEND VX_SQLCIPHER_DEFINES_${_scope} "${CMAKE_MATCH_2}")
endforeach()

# The amalgamation is one 9 MB source that takes over a minute to compile and
# never changes between builds of the project, so its archive is kept beside
# the generated source, under a name made of everything that goes into it:
# the source, the compiler, the configuration and its flags. A new build
# folder (or `make clean`) takes it from there instead of compiling it again.
file(SHA256 "${VX_SQLCIPHER_DIR}/sqlite3.c" _vx_sqlcipher_source_hash)
string(TOUPPER "${CMAKE_BUILD_TYPE}" _vx_config)
string(CONCAT _vx_sqlcipher_inputs
  "${_vx_sqlcipher_source_hash}|${CMAKE_C_COMPILER}|${CMAKE_C_COMPILER_VERSION}|${CMAKE_BUILD_TYPE}|"
  "${CMAKE_C_FLAGS}|${CMAKE_C_FLAGS_${_vx_config}}|${VX_SANITIZE}|"
  "${VX_SQLCIPHER_DEFINES_PUBLIC}|${VX_SQLCIPHER_DEFINES_PRIVATE}|-w -O2 -fPIC -g1")
string(SHA256 _vx_sqlcipher_key "${_vx_sqlcipher_inputs}")
string(SUBSTRING "${_vx_sqlcipher_key}" 0 16 _vx_sqlcipher_key)
set(VX_SQLCIPHER_CACHED "${VX_SQLCIPHER_DIR}/built/${_vx_sqlcipher_key}/libsqlcipher.a")

if(EXISTS "${VX_SQLCIPHER_CACHED}")
  add_library(sqlcipher STATIC IMPORTED GLOBAL)
  set_target_properties(sqlcipher PROPERTIES IMPORTED_LOCATION "${VX_SQLCIPHER_CACHED}")
  target_include_directories(sqlcipher SYSTEM INTERFACE "${VX_SQLCIPHER_DIR}")
  target_compile_definitions(sqlcipher INTERFACE ${VX_SQLCIPHER_DEFINES_PUBLIC})
  target_link_libraries(sqlcipher INTERFACE OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
else()
  add_library(sqlcipher STATIC "${VX_SQLCIPHER_DIR}/sqlite3.c")
  target_include_directories(sqlcipher SYSTEM PUBLIC "${VX_SQLCIPHER_DIR}")
  target_compile_definitions(sqlcipher PUBLIC ${VX_SQLCIPHER_DEFINES_PUBLIC} PRIVATE ${VX_SQLCIPHER_DEFINES_PRIVATE})
  # Third-party code: its warnings are not ours to fix, and -O2 keeps tests fast
  # even in Debug builds.
  target_compile_options(sqlcipher PRIVATE -w -O2)
  set_target_properties(sqlcipher PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
  # Copied by a unique name and renamed, so a build stopped half-way never
  # leaves a truncated archive under the cached name.
  add_custom_command(TARGET sqlcipher POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${VX_SQLCIPHER_DIR}/built/${_vx_sqlcipher_key}"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:sqlcipher>" "${VX_SQLCIPHER_CACHED}.$<CONFIG>.tmp"
    COMMAND ${CMAKE_COMMAND} -E rename "${VX_SQLCIPHER_CACHED}.$<CONFIG>.tmp" "${VX_SQLCIPHER_CACHED}"
    VERBATIM)
  target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
endif()
