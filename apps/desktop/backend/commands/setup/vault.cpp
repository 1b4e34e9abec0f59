// vault_recover: opens a store whose key file no longer unseals, with the
// recovery code, through the recovery file beside the database; seals the
// key to this computer again and brings the program to where a normal start
// would have left it. Wrong codes count against the sign-in throttle.

#include <nlohmann/json.hpp>

#include "commands/setup/setup_group.hpp"
#include "vx/db/keystore.hpp"
#include "vx/db/recovery_file.hpp"

namespace vx::app {

namespace {

std::expected<nlohmann::ordered_json, AppError> recover(AppState& state, const std::string& code) {
  auto attempt = check_attempt_throttle(state, state.clocks.monotonic());
  if (!attempt) return std::unexpected(std::move(attempt.error()));
  if (!std::holds_alternative<NeedsRecoveryCode>(keystore_state_snapshot(state))) {
    return std::unexpected(AppError(vx::db::DbError::forbidden("database is already open")));
  }
  auto db = vx::db::recover_db_key_with_code(state.data_dir, vx::db::RecoveryCodeText{code}, state.app_version);
  if (!db) {
    if (db.error().is(vx::db::DbErrorKind::Validation) && db.error().text() == "recovery_mismatch") {
      attempt->record_failed_attempt();
    }
    return std::unexpected(AppError(std::move(db.error())));
  }
  // The recovery hands back the open store only; the raw key it sealed again
  // is read back from the new key file, as the next start would read it.
  auto key_file = vx::db::read_db_key_file(vx::db::db_key_path(state.data_dir));
  if (!key_file) return std::unexpected(AppError(std::move(key_file.error())));
  auto* loaded = std::get_if<vx::db::KeyLoaded>(&*key_file);
  if (loaded == nullptr) return std::unexpected(AppError::internal("the recovered key file cannot be read back"));
  if (auto r = install_recovered_database(state, std::move(*db), std::move(loaded->key)); !r) {
    return std::unexpected(AppError(std::move(r.error())));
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
