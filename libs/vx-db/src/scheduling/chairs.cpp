/*
 * Saves and lists treatment chairs. A save validates the names, settles the branch, then updates
 * the given row or inserts a new one at the end of the sort order. Listing reads rows that are not
 * deleted, in that same order, and stops at the first column it cannot read.
 */
#include "vx/db/scheduling/chairs.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/db/scheduling/resource_sort.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

// The oldest live branch marked default, else the oldest live branch, else NULL.
DbResult<SqlValue> default_branch(Connection& conn) {
  auto st = conn.cached("SELECT id FROM branches WHERE deleted_at IS NULL ORDER BY is_default DESC, created_at LIMIT 1");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
  // With no live branch the result is a NULL value rather than an error, so the chair is saved
  // without a branch.
  if (!*row || st->column_is_null(0)) return SqlValue{};
  return SqlValue{st->column_text(0)};
}

}  // namespace

// With an id the chair is updated; without one a new id is made. The id of the saved row is
// returned in both cases.
DbResult<std::string> save_chair(WriteTx& tx, const std::optional<std::string>& chair_id, const ChairInput& input) {
  auto names = required_names(input.name_ar, input.name_en);
  if (!names) return std::unexpected(std::move(names.error()));
  // A chair saved without a branch goes to the default branch, on update too.
  SqlValue branch = trimmed_or_null(input.branch_id);
  // The monostate alternative stands for SQL NULL, here meaning that no branch was given.
  if (std::holds_alternative<std::monostate>(branch)) {
    auto d = default_branch(tx.conn);
    if (!d) return std::unexpected(d.error());
    branch = std::move(*d);
  }
  // Shared by update and insert. The sort column is left out here and added only for an insert, so
  // editing a chair keeps its place in the list.
  ColumnValues columns = {
      {"name_ar", trimmed_or_null(names->ar)},
      {"name_en", trimmed_or_null(names->en)},
      {"branch_id", std::move(branch)},
      {"active", std::int64_t{input.active ? 1 : 0}},
  };
  if (chair_id) {
    auto r = update_row(tx, "chairs", *chair_id, columns);
    if (!r) return std::unexpected(r.error());
    return *chair_id;
  }
  std::string id = vx::core::new_uuid7_text();
  // Runs on the transaction's own connection, so rows written earlier in the same transaction are
  // counted.
  auto sort = next_sort(tx.conn, "chairs");
  if (!sort) return std::unexpected(sort.error());
  columns.emplace_back("sort", *sort);
  if (auto r = insert_row(tx, "chairs", id, columns); !r) return std::unexpected(r.error());
  return id;
}

DbResult<std::vector<Chair>> list_chairs(Db& db, bool include_inactive) {
  using namespace column_read;
  const char* sql = include_inactive
                        ? "SELECT id, name_ar, name_en, branch_id, active FROM chairs WHERE deleted_at IS NULL "
                          "ORDER BY sort, created_at"
                        : "SELECT id, name_ar, name_en, branch_id, active FROM chairs WHERE deleted_at IS NULL "
                          "AND active = 1 ORDER BY sort, created_at";
  auto conn = db.lock_reader();
  auto st = (*conn).cached(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  std::vector<Chair> out;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    Chair c;
    auto id = required_text(*st, 0);
    if (!id) return std::unexpected(id.error());
    c.id = std::move(*id);
    // Pairs each column index with its field; the indexes must follow the column order of both
    // SELECT texts above.
    for (auto [col, field] : {std::pair{1, &c.name_ar}, {2, &c.name_en}, {3, &c.branch_id}}) {
      auto v = nonempty_text(*st, col);
      if (!v) return std::unexpected(v.error());
      *field = std::move(*v);
    }
    auto active = required_int(*st, 4);
    if (!active) return std::unexpected(active.error());
    // Any nonzero stored value counts as active here, whereas the query for active chairs matches
    // exactly 1.
    c.active = *active != 0;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace vx::db
