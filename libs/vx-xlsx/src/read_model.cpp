/*
 * Helpers for cells and rows, and the running totals that bound a read. Readers take from the
 * budget before they store, so a refused charge stops them before the memory is used.
 */
#include "vx/xlsx/read_model.hpp"

#include "vx/core/unicode_text.hpp"

namespace vx::xlsx {

// The reference points into `row` or, past its end, to one static empty cell, so short rows read
// as if padded.
const CellValue& cell_at(const Row& row, std::size_t column) {
  static const CellValue kEmpty{Empty{}};
  return column < row.size() ? row[column] : kEmpty;
}

bool is_blank_cell(const CellValue& cell) {
  if (std::holds_alternative<Empty>(cell)) return true;
  if (const auto* text = std::get_if<Text>(&cell)) return core::trim_white_space(text->text).empty();
  return false;
}

void drop_trailing_empty_rows(std::vector<Row>& rows) {
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
}

std::uint64_t text_bytes_of(const CellValue& value) {
  if (const auto* text = std::get_if<Text>(&value)) return text->text.size();
  if (const auto* error = std::get_if<Error>(&value)) return error->text.size();
  return 0;
}

XlStatus CellBudget::take_cells(std::uint64_t n) {
  // Compares with what is left instead of adding first, which could overflow. With a limit of 100
  // and 90 taken, 11 is refused and the total stays 90.
  if (n > max_cells_ - cells_) return std::unexpected(XlError::TooMuchData);
  cells_ += n;
  return {};
}

XlStatus CellBudget::take_text_bytes(std::uint64_t n) {
  if (n > max_text_ - text_) return std::unexpected(XlError::TooMuchData);
  text_ += n;
  return {};
}

// Stops at zero, since the unsigned total would otherwise wrap to a huge value.
void CellBudget::give_back_text_bytes(std::uint64_t n) { text_ -= n < text_ ? n : text_; }

XlStatus CellBudget::take_value(const CellValue& value) { return take_text_bytes(text_bytes_of(value)); }

}  // namespace vx::xlsx
