/*
 * Lists the live branches, the default one first and the others by creation time, by calling a row
 * reader until it reports the end. The reader is not tied to branches: it fits a query that
 * returns an id, an Arabic name, an English name and an integer flag, in that order.
 */
#include "vx/db/clinic/branches.hpp"

#include "vx/db/store/column_read.hpp"

namespace vx::db {

// Steps the statement itself, so a caller that also stepped it would skip rows. An empty optional
// means no more rows; a failure comes back as an error.
DbResult<std::optional<NamedRow>> named_row_from_row(Statement& st) {
  using namespace column_read;
  auto more = step(st);
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<NamedRow>{};
  NamedRow row;
  auto id = required_text(st, 0);
  if (!id) return std::unexpected(id.error());
  row.id = std::move(*id);
  auto name_ar = nonempty_text(st, 1);
  if (!name_ar) return std::unexpected(name_ar.error());
  row.name_ar = std::move(*name_ar);
  auto name_en = nonempty_text(st, 2);
  if (!name_en) return std::unexpected(name_en.error());
  row.name_en = std::move(*name_en);
  auto flag = required_int(st, 3);
  if (!flag) return std::unexpected(flag.error());
  row.flag = *flag != 0;
  return std::optional<NamedRow>{std::move(row)};
}

DbResult<std::vector<NamedRow>> list_branches(Db& db) {
  auto conn = db.lock_reader();
  auto st = (*conn).cached(
      "SELECT id, name_ar, name_en, is_default FROM branches WHERE deleted_at IS NULL ORDER BY is_default DESC, created_at");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  std::vector<NamedRow> out;
  for (;;) {
    auto row = named_row_from_row(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    out.push_back(std::move(**row));
  }
  return out;
}

}  // namespace vx::db
