#pragma once
// The one strict reading of an integer text the export sheets share: an
// optional single sign and one or more ASCII digits, nothing else, inside the
// signed 64-bit range (its most negative value included).

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace vx::dataio {

inline std::optional<std::int64_t> strict_integer_text(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), magnitude);
  if (r.ec != std::errc{}) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
  if (negative && magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
  return negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace vx::dataio
