#pragma once
// Typed reads of one column of the current result row: a value of another
// storage class (or NULL where one is required) fails as a column-type error,
// text must be UTF-8. Shared by the modules that map rows to records.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite.hpp"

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

// NULL is absent; any other value as SQLite converts it to text, with no
// check of its storage class or encoding (for columns read as they were
// always read, leniently).
inline std::optional<std::string> optional_text_unchecked(const Statement& st, int col) {
  if (st.column_is_null(col)) return std::nullopt;
  return st.column_text(col);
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

// The integer in the first column of the first row of `sql`, with `texts`
// bound as ?1, ?2, …; 0 when there is no row (a count or a sum of nothing).
inline DbResult<std::int64_t> query_int(Connection& conn, std::string_view sql,
                                        std::initializer_list<std::string_view> texts) {
  auto st = conn.cached(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  int index = 1;
  for (std::string_view text : texts)
    if (auto b = st->bind_text(index++, text); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::int64_t{0};
  return required_int(*st, 0);
}

// The required text in the first column of every row of `sql`, with `id` bound as ?1.
inline DbResult<std::vector<std::string>> query_texts(Connection& conn, std::string_view sql, std::string_view id) {
  auto st = conn.cached(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<std::string> out;
  for (;;) {
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    auto text = required_text(*st, 0);
    if (!text) return std::unexpected(text.error());
    out.push_back(std::move(*text));
  }
}

}  // namespace vx::db::column_read
