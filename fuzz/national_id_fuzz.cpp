// Feeds arbitrary bytes to the national identity number parser: it must never
// crash, and what it accepts must be exactly 14 ASCII digits whose fields
// agree with the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vx/core/national_id.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vx::core::CivilDate today{2024, 3, 5};
  const auto info = vx::core::parse_national_id(text, today);
  if (!info) return 0;

  const std::string& d = info->digits;
  if (d.size() != 14) std::abort();
  for (const char c : d) {
    if (c < '0' || c > '9') std::abort();
  }
  if (d[0] != '2' && d[0] != '3') std::abort();
  const auto birth = vx::core::parse_date_text(info->birth_date);
  if (!birth || *birth > today) std::abort();
  if (info->birth_date.substr(2, 2) != d.substr(1, 2)) std::abort();
  if (info->governorate < 1 || info->governorate > 88) std::abort();
  const bool male = (d[12] - '0') % 2 == 1;
  if (male != (info->gender == vx::core::Gender::Male)) std::abort();
  // The normalised digits are themselves a valid input with the same result.
  if (vx::core::parse_national_id(d, today) != info) std::abort();
  return 0;
}
