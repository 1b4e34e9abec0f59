#pragma once
// The conversion every store module makes of a SQLite failure, kept in one
// place (each module once had its own copy).

#include <utility>

#include "vx/core/try.hpp"

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

inline DbError sqlite_err(SqliteError e) { return db_error_from_sqlite(std::move(e)); }

}  // namespace vx::db

// A SQLite failure passed on as the store's error (vx/core/try.hpp).
#define VX_DB_TRY(...) VX_TRY_AS(::vx::db::sqlite_err, __VA_ARGS__)
#define VX_DB_CHECK(result) VX_CHECK_AS(::vx::db::sqlite_err, result)
