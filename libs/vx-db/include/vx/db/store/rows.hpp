#pragma once
// Generic row access: insert, update, soft-delete and restore rows of the
// registry's tables inside an open write transaction. Only registry names ever
// reach the statement text; every value is bound. The triggers stamp clocks,
// write the audit and enforce each table's rules. Runs on the thread holding
// the write transaction; takes no lock of its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// One value bound to or read from a statement: null, integer, real, text or blob.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;
using ColumnValues = std::vector<std::pair<std::string, SqlValue>>;

// Same kind and same value; a NaN equals nothing.
bool sql_values_equal(const SqlValue& a, const SqlValue& b);

// Binds `value` at 1-based `index`.
SqliteResult<void> bind_sql_value(Statement& st, int index, const SqlValue& value);

// Runs `sql` once with `values` bound at ?1, ?2, ... in order.
DbResult<void> exec_bound(Connection& conn, std::string_view sql, const std::vector<SqlValue>& values);

// Reads column `col` following its storage class; text must be valid UTF-8.
DbResult<SqlValue> read_sql_value(const Statement& st, int col);

// Inserts a row with the caller's id; fills the standard columns from `tx`.
DbResult<void> insert_row(WriteTx& tx, std::string_view table, std::string_view row_id, const ColumnValues& columns);

// Updates the changed columns of a live row; false (and no write) when every
// value equals the stored one.
DbResult<bool> update_row(WriteTx& tx, std::string_view table, std::string_view row_id, const ColumnValues& columns);

// Sets deleted_at of a live row; NotFound when none was changed.
DbResult<void> soft_delete_row(WriteTx& tx, std::string_view table, std::string_view row_id);

// Clears deleted_at of a deleted row; NotFound when none was changed.
DbResult<void> restore_row(WriteTx& tx, std::string_view table, std::string_view row_id);

}  // namespace vx::db
