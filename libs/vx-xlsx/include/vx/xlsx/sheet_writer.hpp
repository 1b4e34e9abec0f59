#pragma once
// One worksheet part of a written workbook: a filterable table with a frozen
// header row of labels and typed cells, texts as inline strings behind a
// guard that keeps a spreadsheet program from taking them for formulas.
// Pure functions.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vx/xlsx/error.hpp"

namespace vx::xlsx {

// What a column holds; the writer tells only Text from the others, for the
// style of text cells.
enum class ColumnKind : std::uint8_t { Text = 0, Number = 1, Integer = 2, Date = 3, DateTime = 4, Money = 5, Bool = 6 };

struct OutputColumn {
  std::string label;
  double width = 12;  // character widths, written clamped to 4 to 80
  bool hidden = false;
  ColumnKind kind = ColumnKind::Text;
};

// The variants of a written cell.
namespace output {
struct Empty {};
struct Text {
  std::string text;
};
struct Integer {
  std::int64_t value = 0;
};
struct Number {
  double value = 0;
};
struct Bool {
  bool value = false;
};
struct Date {
  std::int32_t year = 1970;
  std::uint32_t month = 1;
  std::uint32_t day = 1;
};
struct DateTime {
  std::int32_t year = 1970;
  std::uint32_t month = 1;
  std::uint32_t day = 1;
  std::uint32_t seconds = 0;  // since midnight, below 86,400
};
struct Money {
  std::int64_t piastres = 0;
};
}  // namespace output

using OutputCell = std::variant<output::Empty, output::Text, output::Integer, output::Number, output::Bool,
                                output::Date, output::DateTime, output::Money>;

struct OutputSheet {
  std::string name;  // wanted; the package writer makes it valid and unique
  std::vector<OutputColumn> columns;  // 1 to 16,384
  std::vector<std::vector<OutputCell>> rows;  // at most 1,048,575 data rows
  bool right_to_left = false;
};

inline constexpr std::size_t kMaxSheetColumns = 16'384;
inline constexpr std::size_t kMaxSheetDataRows = 1'048'575;

// Appends `text` as XML character data: the four markup characters escaped,
// CR as a character reference (readers turn a raw one into LF), controls
// other than TAB, LF and CR and U+FFFE/U+FFFF left out.
void xml_escape_into(std::string_view text, std::string& out);

// Column letters of a column index from 0: A, ..., Z, AA, ..., XFD.
std::string column_letters(std::uint64_t index);

// Told the count of data rows written so far after each row.
using SheetRowsWritten = std::function<void(std::uint64_t rows)>;

// The worksheet part of `sheet`; BrokenFile for no column, more than 16,384
// columns or more than 1,048,575 data rows. `on_row` hears the rows written,
// counted on from `rows_before`.
std::expected<std::string, XlError> write_sheet_xml(const OutputSheet& sheet, const SheetRowsWritten& on_row = {},
                                                    std::uint64_t rows_before = 0);

// Appends one inline text cell (style 0 writes no style), guarded.
void write_inline_string_cell(std::string& out, std::string_view reference, unsigned style, std::string_view text);

// Appends one number cell whose value text is already formatted.
void write_number_cell(std::string& out, std::string_view reference, unsigned style, std::string_view value);

// A cell text read back without the guard's apostrophe: one apostrophe less
// on a text of apostrophes followed by '=', '+', '-', '@', TAB or CR.
std::string unguard_cell_text(std::string_view text);

// The 1900-system serial day number of a date, with the leap day of 1900.
std::int64_t serial_day_number(std::int32_t year, std::uint32_t month, std::uint32_t day);

}  // namespace vx::xlsx
