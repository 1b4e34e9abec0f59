// Feeds arbitrary bytes to the date-text parser: it must never crash, what it
// accepts must be a real date that writes back as exactly the same text, and
// stepping that date by days and back must return to it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "vx/core/civil_date.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto date = vx::core::parse_date_text(text);
  if (!date) {
    if (date.error() != vx::core::TimeError::InvalidDate) std::abort();
    return 0;
  }
  if (!vx::core::is_valid_date(*date)) std::abort();
  // Only the canonical form is accepted, so writing it back gives the input.
  if (vx::core::date_to_text(*date) != text) std::abort();

  // The last bytes double as a day step, so arithmetic near the ends of the
  // calendar is reached too.
  std::int64_t days = 0;
  std::memcpy(&days, data + size - std::min<std::size_t>(size, sizeof days),
              std::min<std::size_t>(size, sizeof days));
  for (const std::int64_t step : {days, days % 1'000'000, std::int64_t{1}, std::int64_t{-1}}) {
    const auto moved = vx::core::date_add_days(*date, step);
    if (!moved) continue;
    if (!vx::core::is_valid_date(*moved)) std::abort();
    if ((step > 0 && !(*moved > *date)) || (step < 0 && !(*moved < *date))) std::abort();
    const auto back = vx::core::date_add_days(*moved, -step);
    if (!back || *back != *date) std::abort();
  }
  return 0;
}
