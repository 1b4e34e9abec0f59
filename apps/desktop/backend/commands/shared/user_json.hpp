#pragma once
// The clinic's users and the signed-in session as reply JSON.

#include <nlohmann/json.hpp>

#include "state/session.hpp"
#include "vx/db/clinic/users.hpp"

namespace vx::app {

// {id, username, displayNameAr, displayNameEn, secretKind, isOwner,
// preferredLanguage, active} in that order, absent values as null.
nlohmann::ordered_json user_to_json(const vx::db::User& user);

// {user, locked, autoLockMinutes} in that order.
nlohmann::ordered_json session_info_to_json(const SessionInfo& info);

}  // namespace vx::app
