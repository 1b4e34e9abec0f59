#pragma once
// Digits as people type them: Western (0-9), Eastern Arabic (U+0660-U+0669)
// and Persian (U+06F0-U+06F9) digits mean the same numbers. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace vx::core {

// The value 0-9 of a digit of any of the three sets, or -1 for anything else.
int digit_value(char32_t c);

// Returns `text` with every Eastern Arabic or Persian digit replaced by its
// Western digit; every other byte, ill-formed UTF-8 included, is kept.
std::string to_western_digits(std::string_view text);

// Returns `text` without its thousands separators ("," and the Arabic U+066C),
// or none when one stands where no thousands separator can: not after a digit,
// not followed by exactly three digits, or after the decimal point ("." or
// U+066B). "500,50" is a mistyped 500.50, never 50,050. Reads Western digits
// only (call `to_western_digits` first); every other byte is kept.
std::optional<std::string> without_digit_groups(std::string_view text);

}  // namespace vx::core
