#include "lifecycle/startup.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "cloud/cloud_client.hpp"
#include "state/app_state.hpp"
#include "lifecycle/data_folder.hpp"
#include "lifecycle/working_sweep.hpp"
#include "state/markers.hpp"
#include "backup/backup_scheduler.hpp"
#include "sync/sync_ticker.hpp"
#include "updater/startup_update_task.hpp"
#include "vx/db/store/audit.hpp"
#include "vx/diag/crash.hpp"
#include "vx/diag/log.hpp"
#include "vx/platform/file_read.hpp"

namespace fs = std::filesystem;

namespace vx::app {

namespace {

using vx::diag::LogLevel;

// PRAGMA optimize and a truncating checkpoint, on the blocking pool so that
// the first use of the window does not wait for them. Errors are dropped.
void spawn_maintenance(App& app) {
  app.runtime().spawn_blocking([&app] {
    auto state = try_app_state(app);
    if (!state) return;
    auto db = db_or_unavailable(*state);
    if (!db) return;
    auto writer = (*db)->lock_writer();
    if (!writer->exec("PRAGMA optimize;")) return;
    if (auto st = writer->prepare("PRAGMA wal_checkpoint(TRUNCATE)")) (void)st->step();
  });
}

// The reading connection, opened on the blocking pool while the window
// loads its first page, so that its first reads find it open.
void spawn_reader_warm_up(App& app) {
  app.runtime().spawn_blocking([&app] {
    auto state = try_app_state(app);
    if (!state) return;
    if (auto db = db_or_unavailable(*state)) (*db)->warm_reader();
  });
}

}  // namespace

std::string start_line(const std::string& version) { return "start version=" + version + " os=linux"; }

std::optional<std::string> refused_doctors_page_line(const char* env_page) {
  if (env_page == nullptr || *env_page == '\0') return std::nullopt;
  if (doctors_page_from("", env_page) == env_page) return std::nullopt;
  // The address itself is not written: a query could carry anything.
  return std::string("doctors_page_refused QUILLORA_DOCTORS_PAGE_URL is not an https origin without a path; the "
                     "built-in page is shown");
}

void record_applied_restore(AppState& state) {
  const fs::path marker = state.data_dir / kRestoreAppliedMarker;
  // Absent, or unreadable: nothing to record at this start.
  auto text = vx::platform::read_file_text(marker, "restore record", kMarkerMaxBytes);
  if (!text) return;
  auto db = db_or_unavailable(state);
  if (!db || !vx::db::db_org_id(**db)) return;
  nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded()) value = nullptr;
  const vx::db::Actor system{std::nullopt, vx::db::WriteSource::System};
  if (!vx::db::audit_operation(**db, system, "backup", "restore_backup", "replace", value)) return;
  std::error_code ec;
  fs::remove(marker, ec);
}

void setup_app(App& app, const fs::path& d, SetupOptions options) {
  const MigrationOutcome migration = migrate_data_folder(d);
  migrate_user_folders(d);
  const std::string version = app.context().version;

  // Without a log the program still starts; it just records nothing.
  const fs::path logs = d / "logs";
  if (vx::diag::init_log(logs, LogLevel::Info)) {
    if (options.install_crash_hook) {
      vx::diag::install_crash_hook(logs, version);
      vx::diag::complete_pending_crash_notes(logs);
    }
    if (auto line = migration_log_line(migration)) {
      vx::diag::log_write(line->error ? LogLevel::Error : LogLevel::Info, line->target, line->message);
    }
    vx::diag::log_write(LogLevel::Info, "app", start_line(version));
    if (auto refused = refused_doctors_page_line(std::getenv("QUILLORA_DOCTORS_PAGE_URL"))) {
      vx::diag::log_write(LogLevel::Warn, "app", *refused);
    }
  }

  options.init.migration = migration;
  app.manage(init_app_state(d, version, std::move(options.init)));
  AppState& state = app_state(app);
  state.app_handle->set(app);

  record_applied_restore(state);
  spawn_reader_warm_up(app);
  spawn_maintenance(app);
  // The App keeps the scheduler thread until the App itself goes.
  app.manage(std::make_shared<BackupScheduler>(app, try_app_state(app)));
  // Automatic sync: a pass a second, a cycle when one is due.
  app.manage(std::make_shared<SyncTicker>(app, try_app_state(app)));
  // The update check, 45 s from now and then every six hours; detached.
  spawn_startup_update_check(app, std::move(options.update_sleep));
  // The window is up (or the launch line out): what killed writers left in
  // the folders they noted goes now, beside the first use of the window.
  app.manage(WorkingSweep::start(working_notes_folder(d), state.clocks.wall_ms(), std::move(options.before_sweep)));
}

}  // namespace vx::app
