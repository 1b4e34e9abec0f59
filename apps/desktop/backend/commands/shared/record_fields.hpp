#pragma once
// Members of a record argument read one at a time, each refusal naming the
// member as the bridge's argument errors do.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/optional_json.hpp"
#include "dispatch/dispatcher.hpp"
#include "app/value_text.hpp"

namespace vx::app::fields {

// "invalid type: <type> <value>, expected <expected>".
inline std::string wrong_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + shown_typed_value(value) + ", expected " + std::string(expected);
}

// The reason for a member `key` of another type than `expected`:
// "<key>: invalid type: <type> <value>, expected <expected>".
inline auto wrong_member(const char* key, std::string_view expected) {
  return [key, expected](const nlohmann::json& value) { return std::string(key) + ": " + wrong_type(value, expected); };
}

inline std::expected<std::string, std::string> required_text(const nlohmann::json& input, const char* key) {
  auto v = optional_json::read_text(input, key, wrong_member(key, "a string"));
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected("missing field `" + std::string(key) + "`");
  return std::move(**v);
}

// An integer of T's range; fractions, signs and sizes outside it are refused.
template <class T>
std::expected<std::optional<T>, std::string> optional_number(const nlohmann::json& input, const char* key) {
  auto it = input.find(key);
  if (it == input.end() || it->is_null()) return std::optional<T>{};
  if (!it->is_number()) return std::unexpected(std::string(key) + ": " + wrong_type(*it, "an integer"));
  if (auto refusal = number_arg_refusal<T>(*it)) return std::unexpected(std::string(key) + ": " + *refusal);
  return std::optional<T>{it->get<T>()};
}

template <class T>
std::expected<T, std::string> required_number(const nlohmann::json& input, const char* key) {
  auto value = optional_number<T>(input, key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected("missing field `" + std::string(key) + "`");
  return **value;
}

}  // namespace vx::app::fields
