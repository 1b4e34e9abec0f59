/*
 * Lists deleted records through the trash view, newest deletion first, and restores one of them.
 * Listing locks a reader for itself, while restoring runs in the caller's write transaction and
 * leaves the actual change to restore_row.
 */
#include "vx/db/admin/trash.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

// Reads the current row without stepping, so the caller must have stepped onto one. The indexes 0
// to 5 follow the SELECT in list_trash.
DbResult<TrashItem> next_trash_row(const Statement& st) {
  using namespace column_read;
  TrashItem item;
  auto tbl = required_text(st, 0);
  if (!tbl) return std::unexpected(tbl.error());
  item.tbl = std::move(*tbl);
  auto id = required_text(st, 1);
  if (!id) return std::unexpected(id.error());
  item.id = std::move(*id);
  auto label = nonempty_text(st, 2);
  if (!label) return std::unexpected(label.error());
  item.label = std::move(*label);
  auto at = required_int(st, 3);
  if (!at) return std::unexpected(at.error());
  item.deleted_at = *at;
  auto by = nonempty_text(st, 4);
  if (!by) return std::unexpected(by.error());
  item.deleted_by = std::move(*by);
  auto name = nonempty_text(st, 5);
  if (!name) return std::unexpected(name.error());
  item.deleted_by_name = std::move(*name);
  return item;
}

}  // namespace

DbResult<std::vector<TrashItem>> list_trash(Db& db) {
  auto conn = db.lock_reader();
  // The left join keeps items whose deleting user is absent or unknown; they come without a name.
  // Items deleted in the same millisecond have no fixed order among themselves.
  auto st = conn->cached(
      "SELECT t.tbl, t.id, t.label, t.deleted_at, t.deleted_by, u.username "
      "FROM v_trash t LEFT JOIN users u ON u.id = t.deleted_by ORDER BY t.deleted_at DESC");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  std::vector<TrashItem> out;
  while (true) {
    auto row = column_read::step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto item = next_trash_row(*st);
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

DbResult<void> restore_from_trash(WriteTx& tx, std::string_view table, std::string_view row_id) {
  const TableSpec* spec = find_table(table);
  // The view covers only tables with a label, so the same condition decides what can be restored.
  if (!spec || !spec->label) return std::unexpected(DbError::forbidden("table has no trash"));
  // The registry's own name, never the caller's text, reaches the statement.
  return restore_row(tx, spec->name, row_id);
}

}  // namespace vx::db
