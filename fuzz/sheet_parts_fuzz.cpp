// Splits arbitrary bytes at 0xFF into a shared-strings part, a styles part and
// a worksheet, and reads them as one workbook would, with bounds lowered so
// that small inputs reach every one of them. It must never crash, and what a
// read returns must stay within those bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vx/core/utf8.hpp"
#include "vx/xlsx/read_model.hpp"
#include "vx/xlsx/shared_strings.hpp"
#include "vx/xlsx/sheet_reader.hpp"
#include "vx/xlsx/styles.hpp"
#include "vx/xlsx/xml.hpp"

namespace {

std::string_view take_part(std::string_view& rest) {
  const std::size_t cut = rest.find('\xFF');
  const std::string_view part = rest.substr(0, cut);
  rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vx::xlsx;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string strings_part = decode_xml_bytes(take_part(rest));
  const std::string styles_part(take_part(rest));
  const std::string sheet_part = decode_xml_bytes(rest);

  const ReadLimits limits{.max_rows = 40, .max_columns = 12, .max_text_chars = 16, .max_shared_strings = 6,
                          .max_cells = 120, .max_text_bytes = 200};
  const auto strings = read_shared_strings(strings_part, limits);
  if (!strings) return 0;
  if (strings->size() > limits.max_shared_strings) std::abort();
  for (const std::string& s : *strings) {
    if (!vx::core::is_valid_utf8(s)) std::abort();
  }
  const auto styles = read_date_styles(styles_part);
  if (!styles) return 0;

  CellBudget budget(limits);
  const auto rows = read_sheet_rows(sheet_part, SheetInputs{*strings, *styles, size % 2 == 1, limits}, budget);
  if (!rows) return 0;
  if (rows->size() > limits.max_rows) std::abort();
  std::uint64_t slots = rows->size();
  std::uint64_t text_bytes = 0;
  for (const Row& row : *rows) {
    if (row.size() > limits.max_columns) std::abort();
    if (!row.empty() && std::holds_alternative<Empty>(row.back())) std::abort();
    slots += row.size();
    for (const CellValue& cell : row) {
      text_bytes += text_bytes_of(cell);
      if (const auto* t = std::get_if<Text>(&cell); t && !vx::core::is_valid_utf8(t->text)) std::abort();
      if (const auto* d = std::get_if<Date>(&cell); d && (d->month < 1 || d->month > 12 || d->day < 1 || d->day > 31))
        std::abort();
    }
  }
  if (slots > limits.max_cells || text_bytes > limits.max_text_bytes) std::abort();
  return 0;
}
