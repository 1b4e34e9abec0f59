#pragma once
// Typed reads of one column of the current result row: a value of another
// storage class (or NULL where one is required) fails as a column-type error,
// text must be UTF-8. Shared by the modules that map rows to records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/error.hpp"
#include "vx/db/rows.hpp"
#include "vx/db/sqlite.hpp"

namespace vx::db::column_read {

inline DbError type_error(std::string_view what) {
  return DbError(SqliteError{SqliteError::Kind::ColumnType, 0, 0, std::string(what)});
}

// NULL is absent; an empty text stays an empty text.
inline DbResult<std::optional<std::string>> optional_text(const Statement& st, int col) {
  if (st.column_is_null(col)) return std::optional<std::string>{};
  if (st.column_storage(col) != StorageClass::Text) return std::unexpected(type_error("text column of another type"));
  auto v = read_sql_value(st, col);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::string>{std::get<std::string>(std::move(*v))};
}

// NULL and the empty text are both absent; blanks stay.
inline DbResult<std::optional<std::string>> nonempty_text(const Statement& st, int col) {
  auto v = optional_text(st, col);
  if (v && *v && (*v)->empty()) v->reset();
  return v;
}

inline DbResult<std::string> required_text(const Statement& st, int col) {
  auto v = optional_text(st, col);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(type_error("required text is NULL"));
  return std::move(**v);
}

inline DbResult<std::optional<std::int64_t>> optional_int(const Statement& st, int col) {
  if (st.column_is_null(col)) return std::optional<std::int64_t>{};
  if (st.column_storage(col) != StorageClass::Integer)
    return std::unexpected(type_error("integer column of another type"));
  return std::optional<std::int64_t>{st.column_int64(col)};
}

inline DbResult<std::int64_t> required_int(const Statement& st, int col) {
  auto v = optional_int(st, col);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(type_error("required integer is NULL"));
  return **v;
}

// A required integer that must fit `max` (and not be negative).
inline DbResult<std::uint64_t> required_unsigned(const Statement& st, int col, std::uint64_t max) {
  auto v = required_int(st, col);
  if (!v) return std::unexpected(v.error());
  if (*v < 0 || static_cast<std::uint64_t>(*v) > max) return std::unexpected(type_error("integer out of range"));
  return static_cast<std::uint64_t>(*v);
}

// An optional text as a value to write: the text, or NULL.
inline SqlValue text_or_null(const std::optional<std::string>& t) { return t ? SqlValue{*t} : SqlValue{}; }

// Steps `st` once: whether a row is ready, as a database error on failure.
inline DbResult<bool> step(Statement& st) {
  auto row = st.step();
  if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
  return *row;
}

}  // namespace vx::db::column_read
