// vault_recover: opens a store whose key file no longer unseals, with the
// recovery code, through the recovery file beside the database; seals the
// key to this computer again and brings the program to where a normal start
// would have left it. Wrong codes count against the sign-in throttle.

#include <nlohmann/json.hpp>

#include "commands/setup/setup_group.hpp"
#include "commands/shared/released_key.hpp"

namespace vx::app {

namespace {

std::expected<nlohmann::ordered_json, AppError> recover(AppState& state, const std::string& code) {
  auto attempt = check_attempt_throttle(state, state.clocks.monotonic());
  if (!attempt) return std::unexpected(std::move(attempt.error()));
  auto opened = open_db_with_released_key(state, vx::db::RecoveryCodeText{code});
  if (!opened) {
    if (app_error_code(opened.error()) == "recovery_mismatch") attempt->record_failed_attempt();
    return std::unexpected(std::move(opened.error()));
  }
  return nullptr;
}

void vault_recover(App& app, Invocation& call) {
  auto code = read_arg<std::string>(call, "code");
  if (!code) return;
  answer_from_blocking(app, std::move(call.reply),
                       [&app, code = std::move(*code)]() -> std::expected<nlohmann::ordered_json, AppError> {
                         auto state = state_or_internal(app);
                         if (!state) return std::unexpected(std::move(state.error()));
                         return recover(**state, code);
                       });
}

}  // namespace

std::vector<CommandEntry> vault_commands() { return {{"vault_recover", CommandMode::Async, vault_recover}}; }

}  // namespace vx::app
