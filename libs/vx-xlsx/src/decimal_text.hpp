#pragma once
// The unsigned decimals of workbook attributes and values: an optional '+',
// then ASCII digits only, no white space.

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace vx::xlsx {

template <class Unsigned = std::uint64_t>
std::optional<Unsigned> parse_unsigned_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  Unsigned value = 0;
  constexpr Unsigned kMax = std::numeric_limits<Unsigned>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<Unsigned>(c - '0');
    if (value > (kMax - d) / 10) return std::nullopt;
    value = static_cast<Unsigned>(value * 10 + d);
  }
  return value;
}

}  // namespace vx::xlsx
