// Feeds arbitrary bytes, as a picked file, through the in-memory entry of the
// spreadsheet reader with its bounds lowered, so that small inputs reach the
// container, package and sheet checks alike. It must never crash, and what it
// returns must stay within those bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vx/core/utf8.hpp"
#include "vx/xlsx/read_model.hpp"
#include "vx/xlsx/workbook_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vx::xlsx;
  const ReadLimits limits{.max_file_bytes = 1 << 16, .max_entries = 16, .max_entry_bytes = 1 << 16,
                          .max_total_bytes = 1 << 17, .max_ratio = 50, .max_rows = 60, .max_columns = 16,
                          .max_text_chars = 64, .max_shared_strings = 32, .max_cells = 400, .max_text_bytes = 2'000};
  const auto book =
      read_workbook_bytes(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.xlsx", limits);
  if (!book) return 0;
  std::uint64_t slots = 0;
  for (const ReadSheet& sheet : book->sheets) {
    if (!vx::core::is_valid_utf8(sheet.name)) std::abort();
    if (sheet.rows.size() > limits.max_rows) std::abort();
    if (!sheet.rows.empty() && sheet.rows.back().empty()) std::abort();
    slots += sheet.rows.size();
    for (const Row& row : sheet.rows) {
      if (row.size() > limits.max_columns) std::abort();
      slots += row.size();
      for (const CellValue& cell : row) {
        if (const auto* t = std::get_if<Text>(&cell); t && !vx::core::is_valid_utf8(t->text)) std::abort();
      }
    }
  }
  if (slots > limits.max_cells) std::abort();
  return 0;
}
