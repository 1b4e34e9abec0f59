/*
 * Makes one backup at a time: a run claims the busy flag, opens the database, holds the key's
 * mutex while it writes the file, then records the outcome in the stored status and the audit log.
 * Failures inside the attempt are recorded and returned; those before it, such as a missing key,
 * are returned without touching the stored status. Whichever way a run that claimed the flag ends,
 * `RunEnd` releases what it took.
 */
#include "backup/backup_run.hpp"

#include <filesystem>
#include <mutex>
#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "state/state_clock.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/db/store/audit.hpp"
#include "vx/db/backup/backup_writer.hpp"
#include "vx/db/backup/backup_config.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

namespace {

using vx::db::BackupInfo;
using vx::db::BackupKind;
using vx::db::DbError;
using Outcome = std::expected<BackupInfo, AppError>;

// The end of every run that took the busy flag: the key's mutex is released,
// then the flag cleared, then the interface told.
class RunEnd {
 public:
  RunEnd(App& app, AppState& state) : app_(app), state_(state) {}
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;
  ~RunEnd() {
    // Unlocked by hand because members are destroyed only after this body, which would clear the
    // flag and emit the event with the key still locked.
    if (key_lock.owns_lock()) key_lock.unlock();
    state_.backup_busy.store(false);
    app_.emit(kBackupStatusEvent, nullptr);
  }
  // Stays empty until the database is open; a run that ends sooner has nothing to unlock.
  std::unique_lock<std::mutex> key_lock;

 private:
  App& app_;
  AppState& state_;
};

// A run with a user id is audited as that user's act in the interface, one without as the
// system's.
vx::db::Actor actor_of(const std::optional<std::string>& user_id) {
  if (user_id) return {user_id, vx::db::WriteSource::Ui};
  return {std::nullopt, vx::db::WriteSource::System};
}

// The status text of a failure: a validation code, else "internal".
std::string failure_code(const AppError& e) {
  // Only validation texts are stored as codes; any other error's detail goes to the caller alone.
  const DbError* db = e.db_error();
  if (db && db->is(vx::db::DbErrorKind::Validation)) return db->text();
  return "internal";
}

}  // namespace

Outcome run_backup(App& app, AppState& state, BackupKind kind, std::optional<std::string> user_id) {
  // `exchange` tests and claims in one step, so of two simultaneous calls one proceeds. `RunEnd`
  // must come after it, or a refused call would clear the flag of the run in progress.
  if (state.backup_busy.exchange(true)) return std::unexpected(AppError(DbError::validation("backup_busy")));
  RunEnd end(app, state);

  auto opened = db_or_unavailable(state);
  if (!opened) return std::unexpected(std::move(opened.error()));
  vx::db::Db& db = **opened;

  end.key_lock = std::unique_lock(state.db_key_mutex);
  // The size is checked first because the span below has a fixed extent of 32 bytes.
  if (!state.db_key || state.db_key->size() != 32) return std::unexpected(AppError::unavailable("database key"));
  const std::span<const std::uint8_t, 32> key(std::as_const(*state.db_key).span().data(), 32);

  auto config = vx::db::load_backup_config(db);
  VX_APP_CHECK(config);
  const std::filesystem::path folder = vx::db::backup_folder_path(config->folder, state.data_dir);
  const vx::core::TimeZone zone = vx::db::load_clinic_time_zone(db);
  const std::int64_t started = state.clocks.wall_ms();
  auto status = vx::db::load_backup_status(db);
  VX_APP_CHECK(status);
  // Changed in memory only; it is stored along with the outcome, on success or failure.
  status->last_attempt_at = started;

  const std::string_view kind_text = vx::db::backup_kind_text(kind);
  const vx::db::Actor actor = actor_of(user_id);

  auto attempt = [&]() -> std::expected<std::pair<BackupInfo, std::string>, AppError> {
    // Only the folder used when none is configured is created. A configured one that is gone, say
    // on an unplugged drive, is refused below.
    if (!config->folder) {
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
    }
    if (!vx::db::folder_is_usable(folder))
      return std::unexpected(AppError(DbError::validation("backup_folder_unavailable")));
    // The file is named after the run's start in the clinic's time zone, not the moment writing
    // ends.
    const vx::core::LocalDateMinute local = vx::core::utc_ms_to_local_date_minute(zone, started);
    std::string name = vx::db::backup_file_name(local.date, local.minute, kind);
    StateClock clock(state.clocks);
    vx::db::BackupWriteOptions options = backup_write_options(state.data_dir);
    options.clock = &clock;
    auto info = vx::db::write_backup_file(db, key, state.blobs_dir, folder / name, state.app_version, options);
    if (!info) {
      // An I/O failure is turned into a validation code so that `failure_code` passes it on;
      // otherwise the status would read "internal".
      if (info.error().is(vx::db::DbErrorKind::Io)) {
        return std::unexpected(AppError(DbError::validation("backup_write_failed")));
      }
      return std::unexpected(AppError(std::move(info.error())));
    }
    return std::pair{std::move(*info), std::move(name)};
  };

  auto written = attempt();
  if (!written) {
    const std::string code = failure_code(written.error());
    status->last_error = code;
    (void)vx::db::save_backup_status(db, *status);
    (void)vx::db::audit_operation(db, actor, "backup", "backup_failed", kind_text, {{"error", code}});
    // The results of saving and auditing are ignored above, so the caller gets the backup's own
    // error.
    return std::unexpected(std::move(written.error()));
  }
  auto& [info, name] = *written;

  status->last_success_at = state.clocks.wall_ms();
  // Clears the error an earlier failed run left behind.
  status->last_error.reset();
  status->last_file = name;
  status->last_size = info.size_bytes;
  VX_APP_TRY(vx::db::save_backup_status(db, *status));

  std::uint32_t pruned = 0;
  if (kind == BackupKind::Auto) {
    // A failed pruning counts as 0 and does not fail the run, since the new file is already
    // written.
    pruned = vx::db::prune_auto_backups(folder, config->keep_daily, config->keep_weekly, name).value_or(0);
  }
  // nlohmann::json keeps its members sorted: blobs, bytes, file, pruned.
  const nlohmann::json value = {
      {"blobs", info.blob_count}, {"bytes", info.size_bytes}, {"file", name}, {"pruned", pruned}};
  (void)vx::db::audit_operation(db, actor, "backup", "backup", kind_text, value);
  // `info` names a part of `written`, not a local variable, so without the move it would be
  // copied.
  return std::move(info);
}

Outcome run_backup(App& app, BackupKind kind, std::optional<std::string> user_id) {
  return run_backup(app, app_state(app), kind, std::move(user_id));
}

}  // namespace vx::app
