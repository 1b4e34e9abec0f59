/*
 * Turns the result of an owner's reset into a reply and settles the attempt slot on the way. A
 * failed reset leaves through the first branch; a successful one ends the slot, starts the session
 * and reports it.
 */
#include "commands/shared/owner_reset_session.hpp"

#include "commands/shared/user_json.hpp"
#include "state/app_state.hpp"

namespace vx::app {

std::expected<nlohmann::ordered_json, AppError> session_after_owner_reset(AppState& state, AttemptSlot attempt,
                                                                          vx::db::DbResult<vx::db::User> reset) {
  if (!reset) {
    if (reset.error().is(vx::db::DbErrorKind::Validation) && reset.error().text() == "recovery_mismatch") {
      attempt.record_failed_attempt();
    }
    return std::unexpected(AppError(std::move(reset.error())));
  }
  {
    // The attempt ends before the session starts.
    AttemptSlot ended = std::move(attempt);
  }
  start_session(state, std::move(*reset), state.clocks.monotonic());
  // The reply is read back from the state, so it shows the session as stored.
  auto info = session_status(state);
  if (!info) return std::unexpected(AppError::not_authenticated());
  return session_info_to_json(*info);
}

}  // namespace vx::app
