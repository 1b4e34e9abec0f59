#pragma once
// One worksheet part into rows of cell values: the worksheet's handler for the
// XML reader, the decoding of each cell by its type and style, and the date
// rules of serial numbers and ISO 8601 cells.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/xlsx/error.hpp"
#include "vx/xlsx/read_model.hpp"
#include "vx/xlsx/shared_strings.hpp"
#include "vx/xlsx/styles.hpp"
#include "vx/xlsx/xml.hpp"

namespace vx::xlsx {

// What every worksheet of a workbook reads with; read only.
struct SheetInputs {
  const SharedStrings& shared_strings;
  const DateStyles& date_styles;
  bool date1904 = false;
  ReadLimits limits;
};

// The reading state of one worksheet, fresh for each. The budget is the
// read's, shared by all its sheets.
struct SheetState {
  SheetState(const SheetInputs& inputs, CellBudget& budget) : inputs(inputs), budget(budget) {}

  std::uint64_t current_row = 0;
  std::uint64_t next_row = 0;
  std::uint64_t current_column = 0;
  std::uint64_t next_column = 0;
  std::string cell_type;
  std::uint64_t style = 0;
  // Reused from cell to cell; their storage is kept.
  std::string value_text;
  std::string inline_text;
  std::string formula_text;
  bool row_started = false;  // a row element has begun
  bool in_cell = false;
  bool in_value = false;
  bool in_inline = false;
  bool in_text = false;
  bool in_formula = false;
  std::uint32_t phonetic_depth = 0;
  std::vector<Row> rows;  // no row ends with Empty
  std::vector<CellFormula> formulas;  // of cells that stored a value; their texts count in the budget
  std::uint64_t previous_row_width = 0;  // cells of the row stored into last

  const SheetInputs& inputs;
  CellBudget& budget;
};

// The worksheet part's handler. TooManyRows for a value in a row past
// `max_rows` (a row element that stores nothing counts for nothing) or a text
// buffer past its byte bound, TooManyColumns for a cell past
// `max_columns`, BrokenFile for a bad shared-string cell or a value before any
// row, TooMuchData when the read's cell budget runs out.
XlStatus on_sheet_event(SheetState& state, const XmlEvent& event);

// Parses one worksheet part's text into its rows (trailing empty rows kept),
// and the formulas of its cells into `formulas` when given.
std::expected<std::vector<Row>, XlError> read_sheet_rows(std::string_view text, const SheetInputs& inputs,
                                                         CellBudget& budget,
                                                         std::vector<CellFormula>* formulas = nullptr);

// A cell's value from its type text ("s", "str", "inlineStr", "b", "d", "e",
// anything else a number), style index, value text and inline text.
std::expected<CellValue, XlError> decode_cell_value(std::string_view cell_type, std::uint64_t style,
                                                    std::string_view value_text, std::string_view inline_text,
                                                    const SharedStrings& shared_strings,
                                                    const DateStyles& date_styles, bool date1904);

// The column index (A is 0) of a cell reference such as "B7"; none when it
// does not begin with an ASCII letter or does not fit 64 bits.
std::optional<std::uint64_t> column_index_from_ref(std::string_view ref);

// The date and time of a serial day number: 1900 system with its leap day of
// 1900 (serial 60), or the 1904 system.
Date date_from_serial(double serial, bool date1904);

// A type "d" cell's ISO 8601 text ("2024-03-15", "2024-03-15T13:45:30Z");
// none when it does not read as a date.
std::optional<Date> parse_iso_date_cell(std::string_view text);

}  // namespace vx::xlsx
