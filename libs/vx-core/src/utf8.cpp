#include "vx/core/utf8.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace vx::core {

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // Most texts checked are ASCII (identifiers, clocks, codes): their leading
  // ASCII run needs no decoding, eight bytes at a time.
  std::int32_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (i < length && bytes[i] < 0x80) ++i;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string take_chars(std::string_view text, std::size_t n) {
  std::size_t taken = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character begins at every byte that does not continue one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (taken == n) return std::string(text.substr(0, i));
    ++taken;
  }
  return std::string(text);
}

}  // namespace vx::core
