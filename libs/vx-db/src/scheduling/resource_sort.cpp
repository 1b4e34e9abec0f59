/*
 * Numbers a new row one above the highest sort in its table, so 1, 2 and 7 give 8 and an empty
 * table gives 1. Deleted rows count too.
 */
#include "vx/db/scheduling/resource_sort.hpp"

#include <string>

namespace vx::db {

DbResult<std::int64_t> next_sort(Connection& conn, std::string_view table) {
  auto st = conn.cached("SELECT coalesce(max(sort), 0) + 1 FROM \"" + std::string(table) + "\"");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
  if (!*row) return std::int64_t{1};
  return st->column_int64(0);
}

}  // namespace vx::db
