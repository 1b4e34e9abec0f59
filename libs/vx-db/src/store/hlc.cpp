/*
 * Implements a hybrid logical clock whose stamps hold a wall time in milliseconds, a 16-bit
 * counter and a node. As text a stamp is 12, 4 and 16 hex digits, fixed in width and highest digit
 * first, so sorting the text sorts by wall, then counter, then node. hlc_tick advances the clock
 * for a local event and hlc_receive merges a remote stamp. Neither stores anything: the caller
 * must keep the result and pass it to the next call.
 */
#include "vx/db/store/hlc.hpp"

#include <algorithm>

namespace vx::db {
namespace {

constexpr std::uint16_t COUNTER_MAX = 0xFFFF;
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Pads with zeros and drops bits above the given width: value 0x1f with 4 digits gives "001f".
void put_hex(std::string& out, std::uint64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) out.push_back(HEX_DIGITS[(value >> (4 * i)) & 0xF]);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case too: the text order relies on lower-case digits
}

// One increment of a counter: past 65,535 it wraps to 0 and the wall moves on.
Hlc bump(std::uint64_t wall, std::uint16_t counter, std::uint64_t node) {
  if (counter == COUNTER_MAX) return Hlc{wall + 1, 0, node};
  return Hlc{wall, static_cast<std::uint16_t>(counter + 1), node};
}

}  // namespace

std::expected<Hlc, HlcError> parse_hlc(std::string_view text) {
  if (text.size() != HLC_TEXT_CHARS) return std::unexpected(HlcError::Invalid);
  std::uint64_t fields[3] = {0, 0, 0};
  // Offsets where each field ends: index 12 starts the counter and index 16 the node.
  const std::size_t ends[3] = {12, 16, 32};
  std::size_t field = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == ends[field]) ++field;
    const int v = hex_value(text[i]);
    if (v < 0) return std::unexpected(HlcError::Invalid);
    fields[field] = (fields[field] << 4) | static_cast<std::uint64_t>(v);
  }
  return Hlc{fields[0], static_cast<std::uint16_t>(fields[1]), fields[2]};
}

std::string format_hlc(const Hlc& hlc) {
  std::string out;
  out.reserve(HLC_TEXT_CHARS);
  put_hex(out, hlc.wall, 12);
  put_hex(out, hlc.counter, 4);
  put_hex(out, hlc.node, 16);
  return out;
}

std::expected<std::string, HlcError> hlc_wall_prefix(std::uint64_t wall) {
  // Refused here because put_hex would silently cut a larger wall to its low 12 digits.
  if (wall >= HLC_WALL_LIMIT) return std::unexpected(HlcError::OutOfRange);
  std::string out;
  out.reserve(HLC_WALL_PREFIX_CHARS);
  put_hex(out, wall, 12);
  return out;
}

std::expected<Hlc, HlcError> hlc_tick(std::uint64_t physical_ms, const Hlc& last) {
  // Checked first so that wall + 1 below cannot overflow.
  if (last.wall >= HLC_WALL_LIMIT) return std::unexpected(HlcError::OutOfRange);
  // With last at wall 100, counter 5, a physical time of 101 gives (101, 0), while 100 or 90 gives
  // (100, 6). A clock that stands still or steps back therefore still yields a later stamp.
  const Hlc next = physical_ms > last.wall ? Hlc{physical_ms, 0, last.node}
                                           : bump(last.wall, last.counter, last.node);
  if (next.wall >= HLC_WALL_LIMIT) return std::unexpected(HlcError::OutOfRange);
  return next;
}

std::expected<Hlc, HlcError> hlc_receive(std::uint64_t physical_ms, const Hlc& local, const Hlc& remote) {
  const std::uint64_t n = std::max({local.wall, physical_ms, remote.wall});
  if (n >= HLC_WALL_LIMIT) return std::unexpected(HlcError::OutOfRange);
  Hlc next;
  if (local.wall == n && remote.wall == n) {
    // With local (100, 3), remote (100, 7) and physical time 90 the result is (100, 8), later than
    // both. The node stays the local one in every branch.
    next = bump(n, std::max(local.counter, remote.counter), local.node);
  } else if (local.wall == n) {
    next = bump(n, local.counter, local.node);
  } else if (remote.wall == n) {
    next = bump(n, remote.counter, local.node);
  } else {
    next = Hlc{n, 0, local.node};
  }
  // Checked again because a full counter can carry the wall up to the limit.
  if (next.wall >= HLC_WALL_LIMIT) return std::unexpected(HlcError::OutOfRange);
  return next;
}

}  // namespace vx::db
