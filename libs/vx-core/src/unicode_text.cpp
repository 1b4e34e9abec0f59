#include "vx/core/unicode_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace vx::core {
namespace {

// ICU's macros index with 32-bit integers; each step looks at no more than the
// four bytes of one character, so texts of any length are walked through a
// window of at most that size.
constexpr std::int32_t kWindow = 4;

bool white_space_at_front(const std::uint8_t* s, std::size_t left, std::size_t& width) {
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(left, kWindow));
  std::int32_t next = 0;
  UChar32 c = 0;
  U8_NEXT(s, next, length, c);
  width = static_cast<std::size_t>(next);
  return c >= 0 && u_isUWhiteSpace(c);
}

bool white_space_at_back(const std::uint8_t* end, std::size_t left, std::size_t& width) {
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(left, kWindow));
  const std::uint8_t* window = end - length;
  std::int32_t prev = length;
  UChar32 c = 0;
  U8_PREV(window, 0, prev, c);
  width = static_cast<std::size_t>(length - prev);
  return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  // Most texts begin and end with an ASCII character that is no white space:
  // those need no property look-up (ASCII's white space is TAB to CR and SPACE).
  const auto plain_ascii = [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && c != ' ' && (c < '\t' || c > '\r');
  };
  if (text.empty() || (plain_ascii(text.front()) && plain_ascii(text.back()))) return text;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t begin = 0;
  std::size_t end = text.size();
  std::size_t width = 0;
  while (begin < end && white_space_at_front(s + begin, end - begin, width)) begin += width;
  while (end > begin && white_space_at_back(s + end, end - begin, width)) end -= width;
  return text.substr(begin, end - begin);
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (const unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace vx::core
