/*
 * Completes a store's change of identity: the note of the former identity decides whether anything
 * happens, then the device rows are updated and one warning is logged.
 */
#include "sync/older_copy.hpp"

#include "state/data_changes.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/diag/log.hpp"

namespace vx::app {

std::string older_copy_log_line(const std::string& former, const std::string& renewed) {
  return "This computer's data came back from an older copy; it now syncs as a new computer: " + renewed +
         " (before: " + former +
         "). What it did since the copy goes out under the new identity; the owner "
         "connects it to the cloud service again and takes the file numbering over if it had it.";
}

void settle_older_copy(AppState& state, vx::db::Db& db) {
  auto former = vx::db::load_former_identity(db);
  // A failed read and an absent note both end here, since there is no former id to discard.
  if (!former || !*former) return;
  (void)vx::db::register_local_device(db, local_device_name(), state.app_version);
  (void)vx::db::note_local_device_seen(db, state.app_version);
  (void)vx::db::mark_device_discarded(db, (*former)->device_id);
  // Logged even when a row update above failed, as their results are dropped.
  vx::diag::log_write(vx::diag::LogLevel::Warn, "sync", older_copy_log_line((*former)->device_id, db.device_id()));
}

}  // namespace vx::app
