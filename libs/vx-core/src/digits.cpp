/*
 * Rewrites numerals as plain ASCII digits and strips thousands separators. to_western_digits maps
 * decoded characters through digit_value, while without_digit_groups recognises only ASCII digits
 * beside a separator, so text with Arabic digits has to pass through to_western_digits first or
 * its separators are refused.
 */
#include "vx/core/digits.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace vx::core {

int digit_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= 0x0660 && c <= 0x0669) return static_cast<int>(c - 0x0660);
  if (c >= 0x06F0 && c <= 0x06F9) return static_cast<int>(c - 0x06F0);
  return -1;
}

std::string to_western_digits(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::string out;
  out.reserve(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT makes c negative on ill-formed bytes, so these, like ASCII, skip the lookup and are
    // copied unchanged.
    const int value = c > 0x7F ? digit_value(static_cast<char32_t>(c)) : -1;
    if (value >= 0) {
      out.push_back(static_cast<char>('0' + value));
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

namespace {

bool ascii_digit_at(std::string_view text, std::size_t at) {
  return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

}  // namespace

// Drops a separator only when a digit stands before it and exactly three digits follow; one that
// fails this refuses the whole text. "1,234,567" gives "1234567", while "12,34" and "1.5,000" give
// nullopt.
std::optional<std::string> without_digit_groups(std::string_view text) {
  constexpr std::string_view arabic_thousands = "\u066C";
  constexpr std::string_view arabic_decimal = "\u066B";
  std::string out;
  out.reserve(text.size());
  bool after_point = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    std::size_t width = 0;
    if (rest.starts_with(','))
      width = 1;
    else if (rest.starts_with(arabic_thousands))
      width = arabic_thousands.size();
    if (width == 0) {
      if (rest.starts_with('.') || rest.starts_with(arabic_decimal)) after_point = true;
      out.push_back(text[i]);
      ++i;
      continue;
    }
    const std::size_t next = i + width;
    // The end of the text counts as a non-digit, so a last group of three passes.
    const bool grouped = !after_point && i > 0 && ascii_digit_at(text, i - 1) && ascii_digit_at(text, next) &&
                         ascii_digit_at(text, next + 1) && ascii_digit_at(text, next + 2) &&
                         !ascii_digit_at(text, next + 3);
    if (!grouped) return std::nullopt;
    i = next;
  }
  return out;
}

}  // namespace vx::core
