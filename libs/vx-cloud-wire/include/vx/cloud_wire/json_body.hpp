#pragma once
// The reading of the JSON bodies of the function and account calls: the
// body parsed only below a size bound, and typed members read without
// throwing (a member of the wrong type reads as absent).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx::cloud_wire {

// Bodies above this are refused before they are parsed.
inline constexpr std::size_t kMaxJsonBody = 1 << 20;

// The body as a JSON value; discarded (no object) when malformed or too large.
nlohmann::json parse_json_body(std::string_view text);

// A text member.
std::optional<std::string> text_member(const nlohmann::json& body, const char* name);
// A member that is an integer in the signed 64-bit range.
std::optional<std::int64_t> int_member(const nlohmann::json& body, const char* name);
std::optional<std::int64_t> int_value(const nlohmann::json& value);
// A version vector {device: seq}, every seq such an integer; none otherwise.
std::optional<nlohmann::json> version_vector(const nlohmann::json& value);

}  // namespace vx::cloud_wire
