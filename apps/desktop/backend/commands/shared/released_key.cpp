#include "commands/shared/released_key.hpp"

#include "vx/db/store/keystore.hpp"

namespace vx::app {

std::expected<void, AppError> open_db_with_released_key(AppState& state, const vx::db::RecoverySecret& secret) {
  if (!std::holds_alternative<NeedsRecoveryCode>(keystore_state_snapshot(state))) {
    return std::unexpected(AppError(vx::db::DbError::forbidden("database is already open")));
  }
  auto db = vx::db::recover_db_key_with_code(state.data_dir, secret, state.app_version);
  VX_APP_CHECK(db);
  // The recovery hands back the open store only; the raw key it sealed again
  // is read back from the new key file, as the next start would read it.
  auto key_file = vx::db::read_db_key_file(vx::db::db_key_path(state.data_dir));
  VX_APP_CHECK(key_file);
  auto* loaded = std::get_if<vx::db::KeyLoaded>(&*key_file);
  if (loaded == nullptr) return std::unexpected(AppError::internal("the recovered key file cannot be read back"));
  VX_APP_TRY(install_recovered_database(state, std::move(*db), std::move(loaded->key)));
  return {};
}

}  // namespace vx::app
