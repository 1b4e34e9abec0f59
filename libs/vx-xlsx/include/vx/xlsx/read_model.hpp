#pragma once
// What the spreadsheet reader hands to its callers: workbooks of sheets, each
// a list of rows of typed cells; and the fixed bounds of one read, with the
// budget that keeps a small hostile file from expanding into gigabytes of
// cells. Plain values; a ReadWorkbook is owned by whoever receives it.

#include <compare>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "vx/xlsx/error.hpp"

namespace vx::xlsx {

// The variants of a cell's value.
struct Empty {
  friend bool operator==(const Empty&, const Empty&) = default;
};
struct Text {
  std::string text;  // UTF-8
  friend bool operator==(const Text&, const Text&) = default;
};
struct Number {
  double value = 0;  // finite
  friend bool operator==(const Number&, const Number&) = default;
};
struct Bool {
  bool value = false;
  friend bool operator==(const Bool&, const Bool&) = default;
};
// A calendar date with a time of day.
struct Date {
  std::int32_t year = 1900;
  std::uint32_t month = 1;    // 1 to 12
  std::uint32_t day = 1;      // 1 to 31
  std::uint32_t seconds = 0;  // since midnight
  friend bool operator==(const Date&, const Date&) = default;
};
// A cell's error value as written in the file, such as "#N/A".
struct Error {
  std::string text;
  friend bool operator==(const Error&, const Error&) = default;
};

using CellValue = std::variant<Empty, Text, Number, Bool, Date, Error>;

// A row's cells by column index from 0; rows may differ in length.
using Row = std::vector<CellValue>;

// The formula a stored cell was computed by, as the file writes it without
// its leading "=" (such as "SUM(I5:I21)"); the cell's value is the result the
// program saved. Cells that share another cell's formula carry no text and
// are not listed.
struct CellFormula {
  std::uint64_t row = 0;     // index in `ReadSheet::rows`
  std::uint64_t column = 0;  // A is 0
  std::string text;
  friend bool operator==(const CellFormula&, const CellFormula&) = default;
};

struct ReadSheet {
  std::string name;
  bool hidden = false;  // "hidden" and "veryHidden" alike
  std::vector<Row> rows;  // the last row, if any, holds a cell
  std::vector<CellFormula> formulas{};  // in the order of the sheet's cells
};

struct ReadWorkbook {
  std::string file_name;          // last component of the path read
  std::vector<ReadSheet> sheets;  // workbook order, hidden sheets included
};

// The cell at `column` of `row`; Empty beyond the row's end.
const CellValue& cell_at(const Row& row, std::size_t column);

// True for Empty and for Text that is empty once trimmed of Unicode white
// space; Number 0, Bool false, dates and errors are not blank.
bool is_blank_cell(const CellValue& cell);

// Removes the rows at the end of `rows` that hold no cells.
void drop_trailing_empty_rows(std::vector<Row>& rows);

// The bounds of one read. `ReadLimits{}` holds the fixed values every read
// uses; tests and fuzz targets lower single fields with designated
// initialisers so that each bound is reached by small inputs.
struct ReadLimits {
  // 100 MiB: the largest file the pick dialog accepts, read whole into memory.
  std::uint64_t max_file_bytes = 104'857'600;
  // Entries of the ZIP central directory; a workbook has a few dozen parts.
  std::uint64_t max_entries = 256;
  // 300 MiB: declared uncompressed size of one part.
  std::uint64_t max_entry_bytes = 314'572'800;
  // 600 MiB: declared uncompressed sizes of all parts together.
  std::uint64_t max_total_bytes = 629'145'600;
  // Uncompressed ÷ compressed size allowed for parts over 1 MiB; sheet XML
  // compresses to about a twentieth, a compression bomb to a thousandth.
  std::uint64_t max_ratio = 200;
  // Rows of one sheet: row numbers 1 to 300,000.
  std::uint64_t max_rows = 300'000;
  // Cells of one row: columns A to AMJ.
  std::uint64_t max_columns = 1'024;
  // Characters of one text; byte buffers are bounded at four times this.
  std::uint64_t max_text_chars = 100'000;
  // Entries of a workbook's shared string table.
  std::uint64_t max_shared_strings = 3'000'000;
  // Rows made (empty ones included) and cell slots held (padding included)
  // over all sheets of one read: 20 million slots are under 1 GB in memory,
  // while the byte bounds above would let 35 bytes of sheet XML make 1,024
  // cells without end.
  std::uint64_t max_cells = 20'000'000;
  // 300 MiB: UTF-8 bytes of every Text and Error value of the result, a shared
  // string counted at each cell that copies it, as one 400,000-byte string
  // named by 20-byte cells would otherwise copy itself without bound.
  std::uint64_t max_text_bytes = 314'572'800;

  // The byte bound of one text buffer.
  std::uint64_t max_text_bytes_of_one() const { return max_text_chars * 4; }
};

// What one read has taken of `max_cells` and `max_text_bytes`: shared by every
// sheet of the read and checked before the memory is taken. Passing either
// bound gives TooMuchData.
class CellBudget {
 public:
  explicit CellBudget(const ReadLimits& limits) : max_cells_(limits.max_cells), max_text_(limits.max_text_bytes) {}

  // Takes `n` rows or cell slots.
  XlStatus take_cells(std::uint64_t n);
  // Takes the bytes of a Text or Error value about to be stored.
  XlStatus take_text_bytes(std::uint64_t n);
  // Returns the bytes of a stored value that was replaced.
  void give_back_text_bytes(std::uint64_t n);
  // Takes what `value` costs in text bytes (nothing for other variants).
  XlStatus take_value(const CellValue& value);

  std::uint64_t cells_used() const { return cells_; }
  std::uint64_t text_bytes_used() const { return text_; }

 private:
  std::uint64_t max_cells_;
  std::uint64_t max_text_;
  std::uint64_t cells_ = 0;
  std::uint64_t text_ = 0;
};

// The UTF-8 bytes a value holds: its text for Text and Error, else 0.
std::uint64_t text_bytes_of(const CellValue& value);

}  // namespace vx::xlsx
