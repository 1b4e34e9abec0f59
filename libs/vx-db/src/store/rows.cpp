/*
 * Builds and runs the INSERT, UPDATE, soft-delete and restore statements for registry tables,
 * using the time, user, device and hlc held by the caller's WriteTx. In these writes, table and
 * column names are checked against the registry before they become SQL text, while values travel
 * as bound parameters. The value helpers convert between SqlValue and SQLite storage in both
 * directions, and update_row relies on them to write just the columns that differ. exec_bound
 * stands apart: it runs the SQL it is given, with no registry check and no stamps.
 */
#include "vx/db/store/rows.hpp"

#include "vx/core/utf8.hpp"

#include <cmath>

#include "vx/db/store/registry.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

std::string quoted_identifier(std::string_view name) {
  // Registry names never hold a double quote; quoting keeps keywords usable as names.
  std::string out = "\"";
  out += name;
  out += '"';
  return out;
}

// The common checks; gives the registry entry.
DbResult<const TableSpec*> checked_table(WriteTx& tx, std::string_view table) {
  const TableSpec* spec = find_table(table);
  if (!spec) return std::unexpected(DbError::forbidden("unknown table"));
  // Recorded before the column checks and the statement, so a refused write, or an update that
  // changes nothing, still leaves the table in touched.
  tx.touched.insert(std::string(spec->name));
  return spec;
}

// Gives a pointer into the spec's own column list, or null when no column has exactly this name.
const ColumnSpec* find_column(const TableSpec& spec, std::string_view name) {
  for (const ColumnSpec& c : spec.columns)
    if (c.name == name) return &c;
  return nullptr;
}

// The callers splice these names into SQL text, so a name must be found here before any statement
// is built. An immutable column may be given on insert, but on update it is refused even if the
// value equals the stored one.
DbResult<void> check_columns(const TableSpec& spec, const ColumnValues& columns, bool for_update) {
  for (const auto& [name, value] : columns) {
    const ColumnSpec* col = find_column(spec, name);
    if (!col) return std::unexpected(DbError::forbidden("unknown column"));
    if (for_update && col->immutable) return std::unexpected(DbError::forbidden("immutable column"));
  }
  return {};
}

SqliteResult<void> bind_user(Statement& st, int index, const WriteTx& tx) {
  return tx.user_id ? st.bind_text(index, *tx.user_id) : st.bind_null(index);
}

// Both clauses go into the SQL as they are, so they must be fixed text, and they must keep to this
// numbering: ?1 time, ?2 user, ?3 device, ?4 hlc, ?5 row id.
DbResult<void> run_stamp_statement(WriteTx& tx, const TableSpec& spec, std::string_view set_clause,
                                   std::string_view where_clause, std::string_view row_id) {
  std::string sql = "UPDATE " + quoted_identifier(spec.name) + " SET " + std::string(set_clause) + " WHERE " +
                    std::string(where_clause);
  auto st = tx.conn.cached(sql);
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_int64(1, tx.now_ms);
  // Each step runs only while b still holds success, so the check after the chain sees the first
  // failure.
  if (b) b = bind_user(*st, 2, tx);
  if (b) b = st->bind_text(3, tx.device_id);
  if (b) b = st->bind_text(4, tx.hlc);
  if (b) b = st->bind_text(5, row_id);
  if (b) b = st->run();
  VX_DB_CHECK(b);
  // No row changed means that the id is absent or the row is not in the state the WHERE clause
  // asks for: deleting a deleted row and restoring a live one both end here.
  if (tx.conn.changes() == 0) return std::unexpected(DbError::not_found());
  return {};
}

}  // namespace

// Values of different types are never equal: integer 1 and real 1.0 differ, so update_row would
// write the column again.
bool sql_values_equal(const SqlValue& a, const SqlValue& b) {
  if (a.index() != b.index()) return false;
  // Under this comparison 0.0 equals -0.0, and a NaN equals nothing, itself included.
  if (const double* x = std::get_if<double>(&a)) return *x == std::get<double>(b);
  return a == b;
}

SqliteResult<void> bind_sql_value(Statement& st, int index, const SqlValue& value) {
  // The case numbers follow the order of the alternatives in SqlValue. Reordering them there
  // without changing this switch would make std::get throw or bind the wrong type.
  switch (value.index()) {
    case 0: return st.bind_null(index);
    case 1: return st.bind_int64(index, std::get<std::int64_t>(value));
    case 2: return st.bind_double(index, std::get<double>(value));
    case 3: return st.bind_text(index, std::get<std::string>(value));
    default: return st.bind_blob(index, std::get<std::vector<std::uint8_t>>(value));
  }
}

DbResult<void> exec_bound(Connection& conn, std::string_view sql, const std::vector<SqlValue>& values) {
  auto st = conn.prepare(sql);
  VX_DB_CHECK(st);
  SqliteResult<void> b;
  // SQLite numbers parameters from 1, so values[0] goes to ?1. An empty list skips the loop and
  // the statement runs without binds.
  for (std::size_t i = 0; i < values.size() && b; ++i) b = bind_sql_value(*st, static_cast<int>(i + 1), values[i]);
  if (b) b = st->run();
  VX_DB_CHECK(b);
  return {};
}

DbResult<SqlValue> read_sql_value(const Statement& st, int col) {
  // Goes by the storage class of this very cell, since SQLite lets rows of one column hold
  // different classes.
  switch (st.column_storage(col)) {
    case StorageClass::Null: return SqlValue{};
    case StorageClass::Integer: return SqlValue{st.column_int64(col)};
    case StorageClass::Real: return SqlValue{st.column_double(col)};
    case StorageClass::Blob: return SqlValue{st.column_blob(col)};
    case StorageClass::Text: {
      std::string text = st.column_text(col);
      // SQLite does not check the encoding of text it stores, so it is checked on the way out.
      if (!vx::core::is_valid_utf8(text))
        return std::unexpected(DbError(SqliteError{SqliteError::Kind::ColumnType, 0, 0, "invalid UTF-8 text"}));
      return SqlValue{std::move(text)};
    }
  }
  return SqlValue{};
}

DbResult<void> insert_row(WriteTx& tx, std::string_view table, std::string_view row_id, const ColumnValues& columns) {
  auto spec = checked_table(tx, table);
  if (!spec) return std::unexpected(spec.error());
  if (auto c = check_columns(**spec, columns, false); !c) return c;

  std::string names =
      "id, org_id, created_at, created_by_user, created_by_device, updated_at, updated_by_user, "
      "updated_by_device, hlc";
  std::string marks = "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9";
  // The fixed columns take ?1 to ?9. Two given columns then get ?10 and ?11.
  int n = 9;
  for (const auto& [name, value] : columns) {
    names += ", " + quoted_identifier(name);
    marks += ", ?" + std::to_string(++n);
  }
  std::string sql = "INSERT INTO " + quoted_identifier((*spec)->name) + " (" + names + ") VALUES (" + marks + ")";
  auto st = tx.conn.cached(sql);
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_text(1, row_id);
  if (b) b = st->bind_text(2, tx.org_id);
  if (b) b = st->bind_int64(3, tx.now_ms);
  if (b) b = bind_user(*st, 4, tx);
  if (b) b = st->bind_text(5, tx.device_id);
  if (b) b = st->bind_int64(6, tx.now_ms);
  if (b) b = bind_user(*st, 7, tx);
  if (b) b = st->bind_text(8, tx.device_id);
  if (b) b = st->bind_text(9, tx.hlc);
  // Starts again from 9 and walks the columns in the same order as the loop that wrote the names,
  // so each value meets its own marker.
  int index = 9;
  for (const auto& [name, value] : columns) {
    if (!b) break;
    b = bind_sql_value(*st, ++index, value);
  }
  if (b) b = st->run();
  VX_DB_CHECK(b);
  return {};
}

// Compares the given values with the stored row and writes those that differ. Gives true if the
// row was written and false if nothing differed, in which case updated_at and hlc stay as they
// were.
DbResult<bool> update_row(WriteTx& tx, std::string_view table, std::string_view row_id, const ColumnValues& columns) {
  auto spec_r = checked_table(tx, table);
  if (!spec_r) return std::unexpected(spec_r.error());
  const TableSpec& spec = **spec_r;
  if (spec.append_only) return std::unexpected(DbError::forbidden("append-only table"));
  if (auto c = check_columns(spec, columns, true); !c) return std::unexpected(c.error());

  std::string select_list;
  for (const auto& [name, value] : columns) {
    if (!select_list.empty()) select_list += ", ";
    select_list += quoted_identifier(name);
  }
  // With no columns given, the SELECT still has to show whether a live row exists, so the result
  // is not_found or false.
  if (select_list.empty()) select_list = "1";
  auto sel = tx.conn.cached("SELECT " + select_list + " FROM " + quoted_identifier(spec.name) +
                             " WHERE id = ?1 AND deleted_at IS NULL");
  VX_DB_CHECK(sel);
  VX_DB_TRY(sel->bind_text(1, row_id));
  auto row = sel->step();
  VX_DB_CHECK(row);
  if (!*row) return std::unexpected(DbError::not_found());

  std::vector<std::size_t> changed;
  // The select list was built in the order of columns, so result column i belongs to columns[i].
  for (std::size_t i = 0; i < columns.size(); ++i) {
    auto stored = read_sql_value(*sel, static_cast<int>(i));
    if (!stored) return std::unexpected(stored.error());
    if (!sql_values_equal(*stored, columns[i].second)) changed.push_back(i);
  }
  // The SELECT was stepped once and not run to its end; the reset ends that read before the same
  // row is written.
  sel->reset();
  if (changed.empty()) return false;

  std::string sets;
  int n = 0;
  for (std::size_t i : changed) {
    if (!sets.empty()) sets += ", ";
    sets += quoted_identifier(columns[i].first) + " = ?" + std::to_string(++n);
  }
  // The stamps follow the changed columns. With two changed, those take ?1 and ?2, the stamps ?3
  // to ?6 and the row id ?7.
  sets += ", updated_at = ?" + std::to_string(n + 1) + ", updated_by_user = ?" + std::to_string(n + 2) +
          ", updated_by_device = ?" + std::to_string(n + 3) + ", hlc = ?" + std::to_string(n + 4);
  std::string sql = "UPDATE " + quoted_identifier(spec.name) + " SET " + sets + " WHERE id = ?" + std::to_string(n + 5);
  auto st = tx.conn.cached(sql);
  VX_DB_CHECK(st);
  SqliteResult<void> b;
  int index = 0;
  for (std::size_t i : changed) {
    b = bind_sql_value(*st, ++index, columns[i].second);
    if (!b) break;
  }
  if (b) b = st->bind_int64(n + 1, tx.now_ms);
  if (b) b = bind_user(*st, n + 2, tx);
  if (b) b = st->bind_text(n + 3, tx.device_id);
  if (b) b = st->bind_text(n + 4, tx.hlc);
  if (b) b = st->bind_text(n + 5, row_id);
  if (b) b = st->run();
  VX_DB_CHECK(b);
  return true;
}

DbResult<void> soft_delete_row(WriteTx& tx, std::string_view table, std::string_view row_id) {
  auto spec = checked_table(tx, table);
  if (!spec) return std::unexpected(spec.error());
  if ((*spec)->append_only) return std::unexpected(DbError::forbidden("append-only table"));
  // ?1 is used twice, so deleted_at and updated_at get the same time.
  return run_stamp_statement(tx, **spec,
                             "deleted_at = ?1, updated_at = ?1, updated_by_user = ?2, updated_by_device = ?3, hlc = ?4",
                             "id = ?5 AND deleted_at IS NULL", row_id);
}

// Clears deleted_at and stamps the row as updated now; the time of the deletion is not kept in the
// row.
DbResult<void> restore_row(WriteTx& tx, std::string_view table, std::string_view row_id) {
  auto spec = checked_table(tx, table);
  if (!spec) return std::unexpected(spec.error());
  return run_stamp_statement(tx, **spec,
                             "deleted_at = NULL, updated_at = ?1, updated_by_user = ?2, updated_by_device = ?3, hlc = ?4",
                             "id = ?5 AND deleted_at IS NOT NULL", row_id);
}

}  // namespace vx::db
