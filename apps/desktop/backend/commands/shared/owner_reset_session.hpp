#pragma once
// The end of an owner's PIN or password reset, whichever proof it took: a
// proof that did not open the clinic's key counts as a failed attempt (a
// wrong name or a weak new secret proves nothing), and the owner the reset
// answered is signed in, which clears the failed attempts.

#include <expected>

#include <nlohmann/json.hpp>

#include "app/app_error.hpp"
#include "state/session.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/clinic/users.hpp"

namespace vx::app {

// The session reply of the signed-in owner, or the reset's own error.
std::expected<nlohmann::ordered_json, AppError> session_after_owner_reset(AppState& state, AttemptSlot attempt,
                                                                          vx::db::DbResult<vx::db::User> reset);

}  // namespace vx::app
