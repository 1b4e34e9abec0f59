/*
 * Decodes the JSON for creating and for updating a user. Each reader fills a local record member
 * by member and returns it whole, or returns nothing at the first member that does not decode, so
 * a caller never sees a half-filled record. No reason is given for a refusal.
 */
#include "commands/shared/user_input.hpp"

#include <string>

#include "commands/shared/value_read.hpp"

namespace vx::app {

using namespace value_read;

// Has the reader shape optional_member takes: true with `out` set, or false with `out` untouched.
bool read_language(const nlohmann::json& v, vx::db::Lang& out) {
  if (!v.is_string()) return false;
  auto lang = vx::db::lang_from_text(v.get_ref<const std::string&>());
  if (!lang) return false;
  out = *lang;
  return true;
}

std::optional<vx::db::NewUser> new_user_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  vx::db::NewUser u;
  std::string kind;
  if (!required_member(j, "username", u.username, text) ||
      !optional_member(j, "displayNameAr", u.display_name_ar, text) ||
      !optional_member(j, "displayNameEn", u.display_name_en, text) ||
      !required_member(j, "secretKind", kind, text) || !required_member(j, "secret", u.secret, text) ||
      !optional_member(j, "preferredLanguage", u.preferred_language, read_language))
    return std::nullopt;
  // The kind was read as plain text; a string that names no secret kind refuses the whole record
  // here.
  auto k = vx::db::secret_kind_from_text(kind);
  if (!k) return std::nullopt;
  u.secret_kind = *k;
  return u;
}

std::optional<vx::db::UserUpdate> user_update_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  vx::db::UserUpdate u;
  // `active` is the one required member, so an update must state it even when just a name changes.
  if (!optional_member(j, "displayNameAr", u.display_name_ar, text) ||
      !optional_member(j, "displayNameEn", u.display_name_en, text) ||
      !optional_member(j, "preferredLanguage", u.preferred_language, read_language) ||
      !required_member(j, "active", u.active, boolean))
    return std::nullopt;
  return u;
}

}  // namespace vx::app
