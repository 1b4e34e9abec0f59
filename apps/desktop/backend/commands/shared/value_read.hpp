#pragma once
// Values of a record argument for the decoders whose command words the
// refusal itself: each reads into `out` and says whether it could, leaving
// `out` alone when it could not.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/optional_json.hpp"

namespace vx::app::value_read {

inline bool text(const nlohmann::json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

inline bool boolean(const nlohmann::json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

// A whole number within T: the parser keeps 7.0 and 7e0 as floats and -1 as
// signed, so fractions, exponents and signs are refused.
template <class T>
bool whole(const nlohmann::json& v, T& out) {
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(v.get<std::uint64_t>());
  return true;
}

// The member `key`, which must be there, read by `read`.
template <class T, class Read>
bool required_member(const nlohmann::json& object, std::string_view key, T& out, Read read) {
  const nlohmann::json* v = optional_json::member(object, key);
  return v != nullptr && read(*v, out);
}

// The member `key`, which may be absent or null (both none), else read by `read`.
template <class T, class Read>
bool optional_member(const nlohmann::json& object, std::string_view key, std::optional<T>& out, Read read) {
  const nlohmann::json* v = optional_json::member(object, key);
  if (v == nullptr || v->is_null()) {
    out.reset();
    return true;
  }
  T value{};
  if (!read(*v, value)) return false;
  out = std::move(value);
  return true;
}

}  // namespace vx::app::value_read
