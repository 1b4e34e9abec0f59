#pragma once
// A check of text that arrives from outside (files, other devices, the
// environment) before it is written as JSON or shown. Pure; any thread.

#include <string_view>

namespace vx::core {

// Returns whether `text` is well-formed UTF-8 (no overlong forms, surrogates
// or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace vx::core
