#pragma once
// A new user and a user's changes decoded from a command's JSON argument.
// A refusal carries no reason: the command says what the record must hold.

#include <optional>

#include <nlohmann/json.hpp>

#include "vx/db/clinic/users.hpp"

namespace vx::app {

// A language named exactly "ar" or "en" into `out`; false for any other
// value, leaving `out` alone.
bool read_language(const nlohmann::json& v, vx::db::Lang& out);

// The NewUser of a JSON object (username, displayNameAr, displayNameEn,
// secretKind, secret, preferredLanguage); none when a member is missing or of
// the wrong type.
std::optional<vx::db::NewUser> new_user_from_json(const nlohmann::json& j);

// The UserUpdate of a JSON object (displayNameAr, displayNameEn,
// preferredLanguage, active); none when a member is missing or of the wrong type.
std::optional<vx::db::UserUpdate> user_update_from_json(const nlohmann::json& j);

}  // namespace vx::app
