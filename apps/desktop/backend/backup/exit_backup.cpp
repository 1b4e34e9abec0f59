/*
 * Runs the backup at close on a thread of its own and then ends the program. exit_backup_wanted
 * reads the decision from the open store, and start_exit_backup launches the work, whose last step
 * is the exit request whether or not the backup succeeded.
 */
#include "backup/exit_backup.hpp"

#include <system_error>
#include <thread>

#include "app/exit_status.hpp"
#include "state/app_state.hpp"
#include "backup/backup_run.hpp"
#include "vx/db/backup/backup_config.hpp"
#include "vx/diag/thread_name.hpp"
#include "vx/platform/signal_stack.hpp"

namespace vx::app {

void exit_backup_and_quit(App& app) {
  (void)run_backup(app, vx::db::BackupKind::Auto, std::nullopt);
  app.exit(kExitNormal);
}

bool exit_backup_wanted(App& app) {
  auto state = try_app_state(app);
  if (!state) return false;
  auto db = db_or_unavailable(*state);
  if (!db) return false;
  if (!vx::db::db_org_id(**db)) return false;
  auto config = vx::db::load_backup_config(**db);
  if (!config) return false;
  return config->enabled && config->mode == vx::db::BackupMode::OnClose;
}

bool start_exit_backup(App& app) {
  try {
    // The detached thread keeps only a reference, so `app` must stay alive until the exit request
    // has been made.
    std::thread([&app] {
      vx::platform::ensure_signal_stack();
      vx::diag::set_thread_name("exit-backup");
      exit_backup_and_quit(app);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace vx::app
