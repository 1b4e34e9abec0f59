#pragma once
// Optional values in JSON, both ways: an optional text read from a member (an
// absent member or null is none) and an optional written as null when none.
// The reason for a refused value is each caller's own wording, so the reader
// takes it as an argument. Works for nlohmann::json and ordered_json alike.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx::core {

// The member `key` of `object`, or nullptr when it is absent.
template <class Json>
const Json* json_member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An optional text: none for an absent value (nullptr) or null, a string as
// sent; any other value is refused with `refuse(value)`.
template <class Json, class Refuse>
std::expected<std::optional<std::string>, std::string> read_optional_text(const Json* value, Refuse&& refuse) {
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return std::unexpected(std::string(refuse(*value)));
  return std::optional<std::string>{value->template get<std::string>()};
}

// The optional text member `key` of `object`, as the reader above reads it.
template <class Json, class Refuse>
std::expected<std::optional<std::string>, std::string> read_optional_text(const Json& object, std::string_view key,
                                                                          Refuse&& refuse) {
  return read_optional_text(json_member(object, key), refuse);
}

// A present value as itself, an absent one as null.
template <class Json = nlohmann::ordered_json, class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace vx::core
