// The update status, the check and the schedule for close: no session gate,
// no store, so they answer before sign-in, on the lock screen and while the
// store is closed. Installing now passes the gate.

#include <memory>

#include "commands/support/support_group.hpp"
#include "state/app_state.hpp"
#include "dispatch/gate.hpp"
#include "updater/install_update.hpp"
#include "updater/update_check.hpp"

namespace vx::app {

namespace {

void update_status(App& app, Invocation& call) { call.reply.resolve(update_status_json(update_status_snapshot(app))); }

void update_ack_updated(App& app, Invocation& call) {
  AppState& state = app_state(app);
  {
    std::lock_guard lock(state.updates_mutex);
    state.updates.just_updated.reset();
  }
  call.reply.resolve(update_status_json(update_status_snapshot(app)));
}

void update_check(App& app, Invocation& call) {
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  check_for_update(app, [reply](UpdateStatus status) { reply->resolve(update_status_json(status)); });
}

void update_schedule(App& app, Invocation& call) {
  auto on_close = read_arg<bool>(call, "onClose");
  if (!on_close) return;
  AppState& state = app_state(app);
  {
    std::lock_guard lock(state.updates_mutex);
    state.updates.scheduled_on_close = *on_close;
  }
  call.reply.resolve(update_status_json(update_status_snapshot(app)));
}

void update_install_now(App& app, Invocation& call) {
  auto state = try_app_state(app);
  if (!state) return call.reply.reject(state_not_registered());
  auto user = require_session(*state);
  if (!user) return call.reply.reject(std::move(user.error()));
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  install_update_now(app, [reply](std::expected<void, AppError> installed) {
    if (!installed) return reply->reject(std::move(installed.error()));
    reply->resolve(nullptr);
  });
}

}  // namespace

std::vector<CommandEntry> update_commands() {
  return {
      {"update_status", CommandMode::Async, update_status},
      {"update_ack_updated", CommandMode::Async, update_ack_updated},
      {"update_check", CommandMode::Async, update_check},
      {"update_schedule", CommandMode::Async, update_schedule},
      {"update_install_now", CommandMode::Async, update_install_now},
  };
}

}  // namespace vx::app
