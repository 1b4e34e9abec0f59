#pragma once
// How an error text shows an argument value it refuses: compact JSON cut to
// a short prefix, so that a huge or deeply nested value costs no more than
// its first bytes (a whole dump would recurse once per level).

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace vx::app {

// The most bytes of a value an error text shows; a longer one ends in "...".
inline constexpr std::size_t kShownValueBytes = 64;

// The value as compact JSON, cut after kShownValueBytes bytes (never inside a
// UTF-8 sequence) with "..." appended when cut.
std::string shown_value(const nlohmann::json& value);

// The value's type name, a space and shown_value: "array [1,2]".
std::string shown_typed_value(const nlohmann::json& value);

// The JSON type's name as the decoders' reasons give it: "number 1.5",
// "string \"x\"", "boolean true", else the bare type name.
std::string json_type_text(const nlohmann::json& value);

}  // namespace vx::app
