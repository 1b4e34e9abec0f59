/*
 * Runs a command's store work on the blocking pool once the session, the store and the setup stage
 * have passed, in that order. answer_gated queues run_gated, which calls require_session and hands
 * the work its state, store and user.
 */
#include "gate.hpp"

#include "vx/db/modules/org_keys.hpp"

namespace vx::app {

std::expected<vx::db::User, AppError> require_session(AppState& state) {
  // The clock is read before the session mutex is taken.
  const MonoTime now = state.clocks.monotonic();
  auto user = check_session_idle(state.session_mutex, state.session, now);
  if (!user) return std::unexpected(std::move(user.error()));
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  auto stage = vx::db::org_setup_stage(**db);
  if (!stage) return std::unexpected(AppError(std::move(stage.error())));
  if (*stage != vx::db::SETUP_STAGE_COMPLETE) return std::unexpected(AppError::setup_required());
  return user;
}

std::expected<nlohmann::ordered_json, AppError> run_gated(App& app, const GatedWork& work) {
  AppState& state = app_state(app);
  auto user = require_session(state);
  if (!user) return std::unexpected(std::move(user.error()));
  // Fetched again because require_session returns only the user, not the store it checked.
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  // Gated refers to the state and store and lives on this stack frame, so the work must not keep a
  // reference to it.
  Gated gated{state, **db, std::move(*user)};
  return work(gated);
}

void answer_gated(App& app, Reply reply, GatedWork work) {
  answer_from_blocking(app, std::move(reply), [&app, work = std::move(work)] { return run_gated(app, work); });
}

}  // namespace vx::app
