#pragma once
// A JSON reader for stored and received records whose rules refuse a key that
// occurs twice in one object (the ordinary reader keeps the last one, which
// would let a second copy of a field slip past a check of the first).
// Stateless and thread-safe.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx::core {

// The one JSON value of `text` (white space around it allowed); none when the
// text is not JSON, has anything after the value, or repeats a key inside
// any object at any depth.
std::optional<nlohmann::json> parse_json_refusing_repeats(std::string_view text);

}  // namespace vx::core
