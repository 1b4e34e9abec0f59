#pragma once
// Field readers shared by the modules' JSON decoders: each reports whether the
// member could be read, leaving the target alone when it could not.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vx/core/optional_json.hpp"

namespace vx::db::json_input {

// A required string member.
inline bool read_text(const nlohmann::json& obj, std::string_view key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// A value that may be null (none), else a string.
template <class Json>
bool read_optional_text(const Json& value, std::optional<std::string>& out) {
  auto text = vx::core::read_optional_text(&value, [](const Json&) { return std::string(); });
  if (!text) return false;
  out = std::move(*text);
  return true;
}

// A member that may be missing or null (both none), else a string.
inline bool read_optional_text(const nlohmann::json& obj, std::string_view key, std::optional<std::string>& out) {
  auto text = vx::core::read_optional_text(obj, key, [](const nlohmann::json&) { return std::string(); });
  if (!text) return false;
  out = std::move(*text);
  return true;
}

// A required boolean member.
inline bool read_bool(const nlohmann::json& obj, std::string_view key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

// A non-negative JSON integer within [0, max]: the parser keeps 7.0 and 7e0 as
// floats and -1 as signed, so fractions, exponents and signs are refused.
inline bool read_unsigned_value(const nlohmann::json& j, std::uint64_t max, std::uint64_t& out) {
  if (!j.is_number_unsigned()) return false;
  auto v = j.get<std::uint64_t>();
  if (v > max) return false;
  out = v;
  return true;
}

// A JSON integer in the signed 64-bit range, fractions and exponents refused.
inline bool read_signed_value(const nlohmann::json& j, std::int64_t& out) {
  if (j.is_number_unsigned()) {
    auto v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(v);
    return true;
  }
  if (!j.is_number_integer()) return false;
  out = j.get<std::int64_t>();
  return true;
}

// A required signed 64-bit member.
inline bool read_signed(const nlohmann::json& obj, std::string_view key, std::int64_t& out) {
  auto it = obj.find(key);
  return it != obj.end() && read_signed_value(*it, out);
}

// A signed 64-bit member that may be missing or null (both none).
inline bool read_optional_signed(const nlohmann::json& obj, std::string_view key, std::optional<std::int64_t>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    out.reset();
    return true;
  }
  std::int64_t v = 0;
  if (!read_signed_value(*it, v)) return false;
  out = v;
  return true;
}

// A required unsigned member of type T.
template <class T>
bool read_unsigned(const nlohmann::json& obj, std::string_view key, T& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return false;
  std::uint64_t v = 0;
  if (!read_unsigned_value(*it, std::numeric_limits<T>::max(), v)) return false;
  out = static_cast<T>(v);
  return true;
}

// An unsigned member of type T that may be missing or null (both none).
template <class T>
bool read_optional_unsigned(const nlohmann::json& obj, std::string_view key, std::optional<T>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    out.reset();
    return true;
  }
  std::uint64_t v = 0;
  if (!read_unsigned_value(*it, std::numeric_limits<T>::max(), v)) return false;
  out = static_cast<T>(v);
  return true;
}

// The compact text of a record (strings as UTF-8, the quotation mark,
// backslash and control characters escaped); none when a text in it is not
// UTF-8, which nlohmann reports by throwing.
inline std::optional<std::string> compact_text(const nlohmann::ordered_json& j) {
  try {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// An optional text as JSON: the string, or null.
inline nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) { return vx::core::or_null(text); }

}  // namespace vx::db::json_input
