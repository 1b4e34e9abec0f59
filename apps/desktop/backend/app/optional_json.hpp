#pragma once
// Optional record members, both ways: read from a command's arguments (an
// absent member or null is none) and written into a reply (none as null).
// The reason for a refused value stays each decoder's own wording, so the
// reader takes it as an argument. The readers and the writer are the
// libraries' own (vx/core/optional_json.hpp); the decoders' wordings are here.

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/value_text.hpp"
#include "vx/core/optional_json.hpp"

namespace vx::app::optional_json {

// The member `key` of `object`, or nullptr when it is absent.
inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  return vx::core::json_member(object, key);
}

// An optional text: none for an absent value (nullptr) or null, a string as
// sent; any other value is refused with `refuse(value)`.
template <class Refuse>
std::expected<std::optional<std::string>, std::string> read_text(const nlohmann::json* value, Refuse&& refuse) {
  return vx::core::read_optional_text(value, refuse);
}

// The optional text member `key` of `object`, as read_text reads it.
template <class Refuse>
std::expected<std::optional<std::string>, std::string> read_text(const nlohmann::json& object, std::string_view key,
                                                                 Refuse&& refuse) {
  return vx::core::read_optional_text(object, key, refuse);
}

// Reads each listed optional text member of `object` into its field, in the
// order given; the first refused one, with `refuse_at(key)`, is the answer.
template <class RefuseAt>
std::expected<void, std::string> read_texts(
    const nlohmann::json& object, std::initializer_list<std::pair<const char*, std::optional<std::string>*>> texts,
    RefuseAt&& refuse_at) {
  for (const auto& [key, field] : texts) {
    auto text = read_text(object, key, refuse_at(key));
    if (!text) return std::unexpected(std::move(text.error()));
    *field = std::move(*text);
  }
  return {};
}

// The bridge's reason for a value of another type at a member:
// "invalid type: <type> <value> at `<member>`, expected <expected>".
inline auto wrong_type_at(std::string member, std::string expected) {
  return [member = std::move(member), expected = std::move(expected)](const nlohmann::json& value) {
    return "invalid type: " + shown_typed_value(value) + " at `" + member + "`, expected " + expected;
  };
}

// The schedule's and appointments' reason for a value of another type:
// "`<member>`: invalid type: <type>, expected <expected>".
inline auto wrong_type_of(std::string member, std::string expected) {
  return [member = std::move(member), expected = std::move(expected)](const nlohmann::json& value) {
    return "`" + member + "`: invalid type: " + json_type_text(value) + ", expected " + expected;
  };
}

// A present value as itself, an absent one as null (in a reply's member order).
using vx::core::or_null;

}  // namespace vx::app::optional_json
