/*
 * Keeps one time as decimal text in a key-value row and reads it back, turning to the run history
 * when the row holds no whole number.
 */
#include "sync/last_sync_success.hpp"

#include <charconv>
#include <string>

#include "vx/db/store/app_kv.hpp"
#include "vx/sync/run_history.hpp"

namespace vx::app {

vx::db::DbResult<void> save_last_sync_success(vx::db::Db& db, std::int64_t at_ms) {
  auto conn = db.lock_writer();
  return vx::db::app_kv_upsert(*conn, kLastSyncSuccessKey, std::to_string(at_ms));
}

vx::db::DbResult<std::optional<std::int64_t>> load_last_sync_success(vx::db::Db& db) {
  auto stored = vx::db::app_kv_get(db, kLastSyncSuccessKey);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (*stored) {
    const std::string& text = **stored;
    std::int64_t at = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), at);
    // The number must fill the text: "1700x" stops before the end and falls through to the
    // history, as empty text does.
    if (ec == std::errc() && end == text.data() + text.size()) return at;
  }
  return vx::sync::last_sync_success_by_channel(db, "cloud");
}

}  // namespace vx::app
