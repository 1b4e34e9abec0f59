#pragma once
// Hybrid logical clock stamps: a wall time in Unix milliseconds (below 2^48), a
// 16-bit counter within one wall value and the device's 64-bit node. The text
// form is 32 lower-case hex digits (12 wall, 4 counter, 16 node), so comparing
// texts byte by byte orders stamps like comparing (wall, counter, node).
// Plain values and pure functions; the clock state itself lives in the caller.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"

namespace vx::db {

// Walls must stay below this: the text form has 12 hex digits for them.
inline constexpr std::uint64_t HLC_WALL_LIMIT = std::uint64_t{1} << 48;
inline constexpr std::size_t HLC_TEXT_CHARS = 32;
inline constexpr std::size_t HLC_WALL_PREFIX_CHARS = 12;

struct Hlc {
  std::uint64_t wall = 0;
  std::uint16_t counter = 0;
  std::uint64_t node = 0;
  friend auto operator<=>(const Hlc&, const Hlc&) = default;
};

// The stamp of a 32-character text; Invalid for any other length or any byte
// outside 0-9 and a-f.
std::expected<Hlc, HlcError> parse_hlc(std::string_view text);

// The 32-character text of a stamp (its wall must be below HLC_WALL_LIMIT).
std::string format_hlc(const Hlc& hlc);

// The 12-digit wall prefix: every stamp with that wall or a later one compares
// greater than or equal to it, every earlier one less. OutOfRange for a wall at
// or above HLC_WALL_LIMIT, which no prefix can bound.
std::expected<std::string, HlcError> hlc_wall_prefix(std::uint64_t wall);

// The local tick rule: the stamp after `last` at physical time `physical_ms`,
// keeping `last.node`; OutOfRange when its wall would reach HLC_WALL_LIMIT.
std::expected<Hlc, HlcError> hlc_tick(std::uint64_t physical_ms, const Hlc& last);

// The receive rule: the stamp after `local` once `remote` has been seen at
// physical time `physical_ms`, keeping `local.node`; OutOfRange when its wall
// would reach HLC_WALL_LIMIT.
std::expected<Hlc, HlcError> hlc_receive(std::uint64_t physical_ms, const Hlc& local, const Hlc& remote);

}  // namespace vx::db
