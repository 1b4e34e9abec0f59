#pragma once
// The display order given to a new chair or doctor: one above the highest
// ever used in its table, deleted rows included.

#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// "SELECT coalesce(max(sort), 0) + 1" over `table` (a fixed name of the caller).
DbResult<std::int64_t> next_sort(Connection& conn, std::string_view table);

}  // namespace vx::db
