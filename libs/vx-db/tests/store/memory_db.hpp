#pragma once
// An empty in-memory database with the store's SQL functions, for tests of
// the schema and its migrations.

#include <gtest/gtest.h>

#include <utility>

#include "vx/db/store/sql_functions.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db::testing {

inline Connection open_db() {
  auto conn = Connection::open_memory();
  EXPECT_TRUE(conn.has_value());
  EXPECT_TRUE(register_sql_functions(*conn).has_value());
  return std::move(*conn);
}

}  // namespace vx::db::testing
