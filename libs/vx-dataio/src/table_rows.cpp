/*
 * Builds the query that reads a sheet's stored rows, loads them as typed values, and reduces
 * stored values and workbook cells to texts that can be compared. The query puts the row id in
 * result column 0 and the spec's columns after it, and the row readers rely on that layout. Read
 * errors travel up as unexpected results, so a failed load gives no partial list. The change check
 * works on prepared texts alone and needs no database.
 */
#include "vx/dataio/table_rows.hpp"

#include "strict_integer.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "vx/db/store/trimmed_text.hpp"
#include "vx/xlsx/sheet_writer.hpp"

namespace vx::dataio {

namespace {


// NaN fails both comparisons and would reach the cast, so it is caught first. The upper bound is
// 2^63 because a double holds it exactly, while the largest int64 would round up to it; casting a
// value outside the range is undefined. Inside it the fraction is dropped toward zero: -2.7 gives
// -2.
std::int64_t saturating_truncate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

// The value of columns[i] lands in result column i + 1. The spec's parts are joined in as raw SQL,
// and its FROM text has to define the alias t.
std::string reimport_select_sql(const SheetSpec& spec) {
  std::string sql = "SELECT t.id, ";
  for (std::size_t i = 0; i < spec.columns.size(); ++i) {
    if (i) sql += ", ";
    sql += spec.columns[i].expr;
  }
  sql += " FROM ";
  sql += spec.from_sql;
  sql += " ORDER BY ";
  sql += spec.order_sql;
  return sql;
}

DbResult<std::string> read_row_id(const Statement& st) {
  // Checked before the value is taken out, because std::get throws when the variant holds
  // something other than a string.
  if (st.column_storage(0) != StorageClass::Text)
    return std::unexpected(DbError(SqliteError{SqliteError::Kind::ColumnType, 0, 0, std::string("row id is not text")}));
  auto id = read_sql_value(st, 0);
  if (!id) return std::unexpected(id.error());
  return std::get<std::string>(std::move(*id));
}

DbResult<TableRow> read_table_row(const Statement& st, std::size_t column_count) {
  TableRow row;
  auto id = read_row_id(st);
  if (!id) return std::unexpected(id.error());
  row.id = std::move(*id);
  row.values.reserve(column_count);
  for (std::size_t c = 1; c <= column_count; ++c) {
    auto v = read_sql_value(st, static_cast<int>(c));
    if (!v) return std::unexpected(v.error());
    row.values.push_back(std::move(*v));
  }
  return row;
}

DbResult<std::vector<TableRow>> load_rows_for_reimport(Connection& conn, const SheetSpec& spec) {
  auto st = conn.cached(reimport_select_sql(spec));
  if (!st) return std::unexpected(DbError(st.error()));
  std::vector<TableRow> rows;
  for (;;) {
    auto more = st->step();
    if (!more) return std::unexpected(DbError(more.error()));
    if (!*more) break;
    auto row = read_table_row(*st, spec.columns.size());
    if (!row) return std::unexpected(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

std::string value_to_export_cell(const SqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) {
    // Plain notation of a double is at most a few hundred characters (1e308).
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::fixed);
    return std::string(buf, r.ptr);
  }
  if (const auto* t = std::get_if<std::string>(&value)) return *t;
  return {};
}

std::optional<std::int64_t> value_as_integer(const SqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) return saturating_truncate(*d);
  if (const auto* t = std::get_if<std::string>(&value)) return strict_integer_text(trim_white_space(*t));
  return std::nullopt;
}

// Each kind drops the differences that do not count as a change: flags stored as 5 and as 1 both
// give "1", and money stored as 250 or 250.0 gives "250". For the integer kinds, a value that
// cannot be read gives an empty text, which stays distinct from "0".
std::string db_value_compare_text(SheetColumnKind kind, const SqlValue& value) {
  switch (kind) {
    case SheetColumnKind::Text:
      return std::string(trim_white_space(value_to_export_cell(value)));
    case SheetColumnKind::Date:
    case SheetColumnKind::Phones:
      return value_to_export_cell(value);
    case SheetColumnKind::Integer:
    case SheetColumnKind::Instant:
    case SheetColumnKind::Money: {
      const auto v = value_as_integer(value);
      return v ? std::to_string(*v) : std::string();
    }
    case SheetColumnKind::Flag: {
      const auto v = value_as_integer(value);
      if (!v) return {};
      return *v != 0 ? "1" : "0";
    }
  }
  return {};
}

std::string meta_cell_text(const vx::xlsx::CellValue* cell) {
  if (!cell) return {};
  if (const auto* t = std::get_if<vx::xlsx::Text>(cell))
    return std::string(trim_white_space(vx::xlsx::unguard_cell_text(t->text)));
  if (const auto* n = std::get_if<vx::xlsx::Number>(cell)) {
    // Infinity equals its own truncation, so it needs its own test. 3.0 gives "3", while 3.5 gives
    // an empty text.
    if (!std::isfinite(n->value) || std::trunc(n->value) != n->value) return {};
    return std::to_string(saturating_truncate(n->value));
  }
  return {};
}

// The exact pass covers the whole list first, so "Data" is found even when "DATA" stands before
// it. The pointer refers into the caller's sheets.
const vx::xlsx::ReadSheet* find_sheet_by_name(std::span<const vx::xlsx::ReadSheet> sheets, std::string_view name) {
  for (const auto& s : sheets)
    if (s.name == name) return &s;
  for (const auto& s : sheets)
    if (ascii_iequal(s.name, name)) return &s;
  return nullptr;
}

std::uint32_t count_data_rows(std::span<const vx::xlsx::Row> rows, std::size_t header_rows) {
  if (rows.size() <= header_rows) return 0;
  std::uint32_t n = 0;
  for (std::size_t r = header_rows; r < rows.size(); ++r) {
    for (const auto& c : rows[r]) {
      if (!vx::xlsx::is_blank_cell(c)) {
        ++n;
        break;
      }
    }
  }
  return n;
}

std::vector<std::size_t> changed_columns(std::span<const std::size_t> positions, std::span<const SheetColumn> columns,
                                         std::span<const std::string> sheet_texts,
                                         std::span<const std::string> stored_texts) {
  std::vector<std::size_t> out;
  static const std::string kNone;
  // A position past the end of a text list reads as empty, but it must be a valid index into
  // columns.
  for (std::size_t p : positions) {
    const std::string& now = p < sheet_texts.size() ? sheet_texts[p] : kNone;
    const std::string& was = p < stored_texts.size() ? stored_texts[p] : kNone;
    const SheetColumnKind kind = columns[p].kind;
    // An emptied cell of these kinds is not reported: "" against a stored "250" is skipped, while
    // a cleared Text cell counts as a change.
    if (now.empty() && (kind == SheetColumnKind::Integer || kind == SheetColumnKind::Money || kind == SheetColumnKind::Flag)) continue;
    if (now != was) out.push_back(p);
  }
  return out;
}

}  // namespace vx::dataio
