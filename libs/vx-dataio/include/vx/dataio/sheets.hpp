#pragma once
// The fixed catalogue of the clinic export: thirteen sheets, each bound to one
// table, with the SQL that selects its live rows, its columns in order, where
// a re-import may write each column back, widths and kinds. The export writes
// from it and the re-import reads back by it, so both always agree. Also the
// one way a cell of a returned export becomes the canonical text of its
// column's kind. Pure functions and constant data; any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vx/platform/clock.hpp"
#include "vx/xlsx/read_model.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

// What a column holds and in which canonical text it is compared.
// The "kind" of the export's "_meta" sheet.
inline constexpr std::string_view kExportKind = "tallow-mere-export";

// What a column holds and in which canonical text it is compared.
enum class SheetColumnKind : std::uint8_t { Text = 0, Integer = 1, Date = 2, Instant = 3, Money = 4, Flag = 5, Phones = 6 };

// What a re-import may do with a sheet's rows.
enum class SheetMode : std::uint8_t { Editable = 0, UpdateOnly = 1, ReadOnly = 2 };

struct SheetColumn {
  std::string_view key;
  std::string_view expr;                         // against the aliases of the sheet's FROM text
  std::optional<std::string_view> write_column;  // none: never changed by a re-import
  double width = 12;
  SheetColumnKind kind = SheetColumnKind::Text;
};

struct SheetSpec {
  std::string_view key;
  std::string_view table;
  std::string_view from_sql;
  std::string_view order_sql;
  std::span<const SheetColumn> columns;
  SheetMode mode = SheetMode::ReadOnly;
};

// The thirteen sheets in export order.
std::span<const SheetSpec> export_sheet_catalog();

// The sheet with `key`, or none.
const SheetSpec* find_sheet_spec(std::string_view key);

// "id" and the column keys joined by ",": what "_meta" records per sheet.
std::string layout_signature(const SheetSpec& spec);

// "xl.sheet.<key>" and "xl.col.<sheet>.<column>": the interface's labels.
std::string sheet_label_key(const SheetSpec& spec);
std::string column_label_key(const SheetSpec& spec, const SheetColumn& column);

// Written back and not an instant.
bool column_is_writable(const SheetColumn& column);

// The decimal text of a spreadsheet number: a whole value below 1e15 in
// magnitude as an integer (never "-0"), else the shortest text that reads
// back, never in exponent form.
std::string number_text(double value);

struct IsoDate {
  std::int32_t year = 0;
  std::uint32_t month = 0;
  std::uint32_t day = 0;
  friend bool operator==(const IsoDate&, const IsoDate&) = default;
};

// The real calendar day an ISO text of exactly ten bytes names (YYYY-MM-DD;
// the year may be a sign and three digits, month and day "+" and one digit).
std::optional<IsoDate> parse_iso_date_text(std::string_view text);

// A cell's plain text as the re-import reads it: a text without the writer's
// guard, then trimmed; a number by number_text; a boolean "1"/"0"; a date its
// ISO calendar day; empty and error cells the empty text.
std::string reimport_cell_text(const vx::xlsx::CellValue& cell);

// The canonical text of a cell for `kind`, or one of the issue codes
// "invalid_number", "invalid_date", "invalid_amount", "invalid_flag",
// "invalid_phone". The clock only places two-digit years.
std::expected<std::string, std::string_view> read_typed_cell(SheetColumnKind kind, const vx::xlsx::CellValue& cell,
                                                             const vx::platform::Clock& clock);

}  // namespace vx::dataio
