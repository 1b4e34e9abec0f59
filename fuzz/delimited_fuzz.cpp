// Feeds arbitrary bytes to the delimited text reader with lowered bounds: it
// must never crash; the sheet it returns holds only valid UTF-8 texts, no row
// past the bounds, no row ending in an empty cell and no empty row at its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vx/core/utf8.hpp"
#include "vx/xlsx/delimited.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vx::xlsx;
  const ReadLimits limits{.max_rows = 50, .max_columns = 10, .max_text_chars = 8, .max_cells = 300,
                          .max_text_bytes = 400};
  const auto sheet = read_delimited_text(std::string_view(reinterpret_cast<const char*>(data), size), "f.csv", limits);
  if (!sheet) return 0;
  if (sheet->rows.size() > limits.max_rows || sheet->name != "f") std::abort();
  if (!sheet->rows.empty() && sheet->rows.back().empty()) std::abort();
  for (const Row& row : sheet->rows) {
    if (row.size() > limits.max_columns) std::abort();
    if (!row.empty() && std::holds_alternative<Empty>(row.back())) std::abort();
    for (const CellValue& cell : row) {
      const auto* t = std::get_if<Text>(&cell);
      if (t == nullptr && !std::holds_alternative<Empty>(cell)) std::abort();
      if (t && (t->text.size() > limits.max_text_bytes_of_one() || !vx::core::is_valid_utf8(t->text))) std::abort();
    }
  }
  return 0;
}
