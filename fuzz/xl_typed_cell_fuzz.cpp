// Any cell read for every column kind: the reading never fails but with its
// issue codes, and a non-empty integer, date, flag or phones result read again
// as a text cell gives itself (the canonical text is a fixed point).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vx/dataio/sheets.hpp"
#include "xl_cell_decoder.hpp"

namespace {

constexpr std::string_view kCodes[] = {"invalid_number", "invalid_date", "invalid_amount", "invalid_flag",
                                       "invalid_phone"};

bool known_code(std::string_view code) {
  for (auto c : kCodes)
    if (c == code) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vx::platform::ManualClock clock(1781524800000);  // 2026-06-15
  vx::fuzz::ByteReader in(data, size);
  const vx::xlsx::CellValue cell = vx::fuzz::read_cell(in);
  for (std::uint8_t k = 0; k <= 6; ++k) {
    const auto kind = static_cast<vx::dataio::SheetColumnKind>(k);
    const auto got = vx::dataio::read_typed_cell(kind, cell, clock);
    if (!got) {
      if (!known_code(got.error())) std::abort();
      if (kind == vx::dataio::SheetColumnKind::Text || kind == vx::dataio::SheetColumnKind::Instant) std::abort();
      continue;
    }
    if (kind == vx::dataio::SheetColumnKind::Instant && !got->empty()) std::abort();
    if (got->empty()) continue;
    const bool fixed_point = kind == vx::dataio::SheetColumnKind::Integer || kind == vx::dataio::SheetColumnKind::Flag ||
                             kind == vx::dataio::SheetColumnKind::Phones ||
                             // Texts of dates read only the years 1900 to 2200.
                             (kind == vx::dataio::SheetColumnKind::Date && *got >= "1900-01-01" && *got <= "2200-12-31");
    if (!fixed_point) continue;
    const auto again = vx::dataio::read_typed_cell(kind, vx::xlsx::Text{*got}, clock);
    if (!again || *again != *got) std::abort();
  }
  return 0;
}
