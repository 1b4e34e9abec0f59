// The update status and the check: no session gate, no store. They answer
// before sign-in, on the lock screen and while the store is closed.

#include <memory>

#include "commands/support/support_group.hpp"
#include "state/app_state.hpp"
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

}  // namespace

std::vector<CommandEntry> update_commands() {
  return {
      {"update_status", CommandMode::Async, update_status},
      {"update_ack_updated", CommandMode::Async, update_ack_updated},
      {"update_check", CommandMode::Async, update_check},
  };
}

}  // namespace vx::app
