// Date texts under every day order and serial day numbers: whatever the
// bytes, a date that comes out is a real day of the years 1900 to 2200 in
// ISO form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "vx/dataio/dates.hpp"

namespace {

void check(const std::optional<std::string>& iso) {
  if (!iso) return;
  if (iso->size() != 10 || (*iso)[4] != '-' || (*iso)[7] != '-') std::abort();
  const int year = std::atoi(iso->substr(0, 4).c_str());
  const int month = std::atoi(iso->substr(5, 2).c_str());
  const int day = std::atoi(iso->substr(8, 2).c_str());
  if (year < 1900 || year > 2200) std::abort();
  if (vx::dataio::iso_date_from_parts(year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)) != iso)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vx::platform::ManualClock clock(1781524800000);  // 2026-06-15
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto order : {vx::dataio::DateOrder::Auto, vx::dataio::DateOrder::Dmy, vx::dataio::DateOrder::Mdy,
                           vx::dataio::DateOrder::Ymd})
    check(vx::dataio::parse_date_cell(text, order, clock));
  double serial = 0;
  std::memcpy(&serial, data, std::min(size, sizeof serial));
  check(vx::dataio::serial_to_iso_date(serial));
  return 0;
}
