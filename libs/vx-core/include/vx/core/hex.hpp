#pragma once
// Hexadecimal text forms of byte strings, and the percent-encoding of a
// URL's query value. Pure functions; thread-safe.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::core {

// The value of one hexadecimal digit in either case, or -1 for any other character.
int hex_digit_value(char c);

// Lower-case hexadecimal, two digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

// The bytes of a hexadecimal text in either case; none for an odd number of
// digits or any other character.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

// `text` as a URL's query value: every byte but the unreserved ones (RFC
// 3986: letters, digits, "-", ".", "_", "~") written "%XX" in upper case. One
// spelling for each text.
std::string percent_encode(std::string_view text);

}  // namespace vx::core
