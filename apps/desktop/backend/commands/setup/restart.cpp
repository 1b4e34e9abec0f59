// app_restart: answered at once; the shell then releases what it holds and
// starts the program again in this process.

#include "commands/groups.hpp"

namespace vx::app {

namespace {

void app_restart(App& app, Invocation& call) {
  call.reply.resolve(nullptr);
  app.restart();
}

}  // namespace

std::vector<CommandEntry> restart_commands() {
  return {{"app_restart", CommandMode::Immediate, app_restart}};
}

}  // namespace vx::app
