#pragma once
// A check of text that arrives from outside (files, other devices, the
// environment) before it is written as JSON or shown, and the cut of a text
// by characters. Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace vx::core {

// Returns whether `text` is well-formed UTF-8 (no overlong forms, surrogates
// or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The first `n` characters of UTF-8 `text`, each copied whole (a character
// is never cut), or the whole text when it has `n` or fewer; n = 0 gives the
// empty text. Limits on shown or sent texts count characters, not bytes.
std::string take_chars(std::string_view text, std::size_t n);

}  // namespace vx::core
