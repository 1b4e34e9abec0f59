# Static SQLCipher from the amalgamation that scripts/setup generates in .deps/.
set(VX_SQLCIPHER_DIR "${CMAKE_SOURCE_DIR}/.deps/sqlcipher")
if(NOT EXISTS "${VX_SQLCIPHER_DIR}/sqlite3.c")
  message(FATAL_ERROR "SQLCipher amalgamation missing: run scripts/setup first")
endif()
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
add_library(sqlcipher STATIC "${VX_SQLCIPHER_DIR}/sqlite3.c")
target_include_directories(sqlcipher SYSTEM PUBLIC "${VX_SQLCIPHER_DIR}")
target_compile_definitions(sqlcipher
  PUBLIC SQLITE_HAS_CODEC SQLCIPHER_CRYPTO_OPENSSL
  PRIVATE SQLITE_TEMP_STORE=2 SQLITE_ENABLE_FTS5 SQLITE_THREADSAFE=1 SQLITE_OS_UNIX=1
          SQLITE_ENABLE_MATH_FUNCTIONS SQLITE_DEFAULT_FOREIGN_KEYS=0 SQLITE_DQS=0
          SQLITE_ENABLE_COLUMN_METADATA SQLITE_USE_URI=1)
# Third-party code: its warnings are not ours to fix, and -O2 keeps tests fast
# even in Debug builds.
target_compile_options(sqlcipher PRIVATE -w -O2)
set_target_properties(sqlcipher PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
