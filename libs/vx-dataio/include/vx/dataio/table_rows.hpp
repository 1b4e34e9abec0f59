#pragma once
// The stored rows of one export sheet, as the export writes them and the
// re-import compares against them: the one SELECT of a sheet, the text and the
// integer a stored value reads as, its canonical text by column kind, and the
// small readings of a returned workbook (key cells, sheet lookup, filled rows,
// changed columns). Reads only; the caller holds the connection's lock.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/dataio/sheets.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/xlsx/read_model.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

// One live row of a sheet's table: its id and one value per sheet column.
struct TableRow {
  std::string id;
  std::vector<SqlValue> values;
};

// "SELECT t.id, <exprs> FROM <from_sql> ORDER BY <order_sql>".
std::string reimport_select_sql(const SheetSpec& spec);

// Every row of the sheet's SELECT in its order; an id that is not text or a
// text that is not UTF-8 fails the whole load.
DbResult<std::vector<TableRow>> load_rows_for_reimport(Connection& conn, const SheetSpec& spec);

// Column 0 of a result row: the row's id, which must be UTF-8 text.
DbResult<std::string> read_row_id(const Statement& st);

// One result row: column 0 the id (text), then `column_count` values.
DbResult<TableRow> read_table_row(const Statement& st, std::size_t column_count);

// A stored value's text: empty for null and blobs, integers in decimal,
// reals in the shortest plain form that reads back ("-0", "inf"), texts as stored.
std::string value_to_export_cell(const SqlValue& value);

// A stored value's integer: reals truncated and saturated (NaN 0), texts
// trimmed and read strictly; none for null, blobs and other texts.
std::optional<std::int64_t> value_as_integer(const SqlValue& value);

// The canonical text of a stored value for a column of `kind`.
std::string db_value_compare_text(SheetColumnKind kind, const SqlValue& value);

// The text of a key cell of a returned workbook (no cell: nullptr).
std::string meta_cell_text(const vx::xlsx::CellValue* cell);

// The sheet named exactly `name`, else the first equal but for ASCII case.
const vx::xlsx::ReadSheet* find_sheet_by_name(std::span<const vx::xlsx::ReadSheet> sheets, std::string_view name);

// Rows after `header_rows` holding at least one cell that is not blank.
std::uint32_t count_data_rows(std::span<const vx::xlsx::Row> rows, std::size_t header_rows);

// The positions among `positions` whose sheet text differs from the stored
// one; an emptied integer, money or flag cell never counts.
std::vector<std::size_t> changed_columns(std::span<const std::size_t> positions, std::span<const SheetColumn> columns,
                                         std::span<const std::string> sheet_texts,
                                         std::span<const std::string> stored_texts);

}  // namespace vx::dataio
