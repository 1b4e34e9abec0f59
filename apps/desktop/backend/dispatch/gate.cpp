/*
 * Decides whether a command may touch clinic data and runs its work behind that decision.
 * require_session gives the first refusal in the order session, store, setup stage; with_gate
 * calls it on the blocking pool, then opens the way to the work. A command with a dialog also
 * calls it beforehand through gate_before_dialog.
 */
#include "dispatch/gate.hpp"

#include <memory>

#include "app/runtime.hpp"
#include "vx/db/clinic/org_keys.hpp"

namespace vx::app {

std::expected<vx::db::User, AppError> require_session(AppState& state) {
  // The clock is read before the session mutex is taken.
  const MonoTime now = state.clocks.monotonic();
  auto user = check_session_idle(state.session_mutex, state.session, now);
  if (!user) return std::unexpected(std::move(user.error()));
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  auto stage = vx::db::org_setup_stage(**db);
  VX_APP_CHECK(stage);
  // Any stage but the complete one is refused, so a half-finished setup counts as none.
  if (*stage != vx::db::SETUP_STAGE_COMPLETE) return std::unexpected(AppError::setup_required());
  return user;
}

std::expected<vx::db::User, AppError> gate_before_dialog(App& app) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  return require_session(*state);
}

std::expected<nlohmann::ordered_json, AppError> run_gated(App& app, const GatedWork& work) {
  return with_gate(app, work);
}

void answer_gated(App& app, Reply reply, GatedWork work) {
  // `app` is held by reference and must outlive the queued work.
  answer_from_blocking(app, std::move(reply), [&app, work = std::move(work)] { return run_gated(app, work); });
}

void answer_gated_bytes(App& app, Reply reply, GatedBytesWork work) {
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  run_blocking<vx::core::SecretBytes>(
      app.runtime(),
      [&app, work = std::move(work)] { return with_gate(app, work); },
      [shared_reply](std::expected<vx::core::SecretBytes, AppError> result) {
        if (!result) return shared_reply->reject(std::move(result.error()));
        shared_reply->resolve_bytes(std::string(result->view()));
        // view() reads this buffer, so the wipe has to follow the copy made for the reply.
        result->clear();
      });
}

}  // namespace vx::app
