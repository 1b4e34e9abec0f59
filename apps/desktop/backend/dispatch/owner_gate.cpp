/*
 * Tests the session before the owner flag, so a locked session is reported as locked even to a
 * non-owner.
 */
#include "dispatch/owner_gate.hpp"

namespace vx::app {

std::expected<vx::db::User, AppError> require_owner(AppState& state) {
  const MonoTime now = state.clocks.monotonic();
  auto user = check_session_idle(state.session_mutex, state.session, now);
  if (!user) return user;
  if (!user->is_owner) return std::unexpected(AppError::owner_only());
  return user;
}

}  // namespace vx::app
