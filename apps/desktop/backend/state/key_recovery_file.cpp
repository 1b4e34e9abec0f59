/*
 * Rewrites the recovery file under the key mutex, so the held key cannot be replaced between check
 * and write.
 */
#include "state/key_recovery_file.hpp"

#include "vx/db/store/recovery_file.hpp"

namespace vx::app {

std::expected<void, vx::db::DbError> refresh_key_recovery_file(AppState& state) {
  std::lock_guard lock(state.db_key_mutex);
  vx::db::Db* db = state.db.get();
  if (db == nullptr || !state.db_key) return {};
  return vx::db::write_recovery_file(state.data_dir, *db, state.db_key->span());
}

}  // namespace vx::app
