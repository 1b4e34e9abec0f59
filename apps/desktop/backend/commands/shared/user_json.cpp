#include "commands/shared/user_json.hpp"

#include <string>

#include "app/optional_json.hpp"

namespace vx::app {

using nlohmann::ordered_json;
using optional_json::or_null;

ordered_json user_to_json(const vx::db::User& user) {
  ordered_json j = ordered_json::object();
  j["id"] = user.id;
  j["username"] = user.username;
  j["displayNameAr"] = or_null(user.display_name_ar);
  j["displayNameEn"] = or_null(user.display_name_en);
  j["secretKind"] = std::string(vx::db::secret_kind_text(user.secret_kind));
  j["isOwner"] = user.is_owner;
  j["preferredLanguage"] =
      or_null(user.preferred_language.transform([](vx::db::Lang lang) { return std::string(vx::db::lang_text(lang)); }));
  j["active"] = user.active;
  return j;
}

ordered_json session_info_to_json(const SessionInfo& info) {
  ordered_json j = ordered_json::object();
  j["user"] = user_to_json(info.user);
  j["locked"] = info.locked;
  j["autoLockMinutes"] = info.auto_lock_minutes;
  return j;
}

}  // namespace vx::app
