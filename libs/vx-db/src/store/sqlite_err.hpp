#pragma once
// The conversion every store module makes of a SQLite failure, kept in one
// place (each module once had its own copy).

#include <utility>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

inline DbError sqlite_err(SqliteError e) { return db_error_from_sqlite(std::move(e)); }

}  // namespace vx::db
