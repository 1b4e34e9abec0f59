#pragma once
// The owner gate: the session rule of the ordinary gate followed by the
// owner flag, for commands only the clinic's owner may run. It checks neither
// the store nor the setup stage, so commands that must work before setup is
// finished (the recovery sheet) can use it. Safe from any number of threads.

#include <expected>

#include "app/app_error.hpp"
#include "state/app_state.hpp"
#include "vx/db/clinic/users.hpp"

namespace vx::app {

// A copy of the signed-in owner at the state's current monotonic instant;
// NotAuthenticated, Locked (idling past the limit locks the session), or
// OwnerOnly for a signed-in user who is not an owner.
std::expected<vx::db::User, AppError> require_owner(AppState& state);

}  // namespace vx::app
