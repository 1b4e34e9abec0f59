/*
 * Starts the automatic backup from a thread of its own. Each pass reads the configuration and the
 * status afresh from the store, so changed settings count from the next wake-up on, and hands one
 * reading of the wall clock to both join_unsettled and backup_due. run_backup records its attempt
 * in that same status, which is how a later pass learns that the day is done or that a failure is
 * recent.
 */
#include "backup/backup_scheduler.hpp"

#include <nlohmann/json.hpp>

#include "backup/backup_run.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

bool backup_due(const vx::db::BackupConfig& config, const vx::db::BackupStatus& status, std::int64_t now_ms,
                const vx::core::TimeZone& zone) {
  if (!config.enabled) return false;
  if (config.mode != vx::db::BackupMode::Time) return false;
  // The pause needs both a recorded error and an attempt time: after a failed attempt begun at
  // 10:00:00, a pass at 10:09:59 is held back and one at 10:10:00 may try again.
  if (status.last_error && status.last_attempt_at && now_ms - *status.last_attempt_at < kBackupRetryPauseMs) {
    return false;
  }
  const vx::core::LocalDateMinute now = vx::core::utc_ms_to_local_date_minute(zone, now_ms);
  if (now.minute < config.time_min) return false;
  if (!status.last_success_at) return true;
  // Local calendar dates are compared, not elapsed hours: a success at 23:50 yesterday leaves
  // today's backup due as soon as time_min is reached.
  return vx::core::utc_ms_to_local_date_minute(zone, *status.last_success_at).date < now.date;
}

bool join_unsettled(vx::db::Db& db, std::int64_t now_ms) {
  auto value = vx::db::app_kv_get(db, vx::db::kJoinStateKey);
  if (!value || !*value) return false;
  // Parsing with exceptions off turns malformed text into a discarded value, which is no object
  // and so holds nothing back.
  const nlohmann::json record = nlohmann::json::parse(**value, nullptr, false);
  if (!record.is_object()) return false;
  const auto done = record.find("done");
  if (done == record.end() || !done->is_boolean()) return false;
  if (*done == false) return true;
  const auto at = record.find("at");
  return at != record.end() && at->is_number_integer() && now_ms - at->get<std::int64_t>() < kJoinSettleMs;
}

void backup_scheduler_pass(App& app, AppState& state) {
  vx::db::Db* db = state.db.get();
  if (db == nullptr) return;
  if (!vx::db::db_org_id(*db)) return;
  auto config = vx::db::load_backup_config(*db);
  auto status = vx::db::load_backup_status(*db);
  if (!config || !status) return;
  const std::int64_t now = state.clocks.wall_ms();
  if (join_unsettled(*db, now)) return;
  if (!backup_due(*config, *status, now, vx::db::load_clinic_time_zone(*db))) return;
  (void)run_backup(app, state, vx::db::BackupKind::Auto, std::nullopt);
}

void backup_scheduler_loop(App& app, AppState& state, const SchedulerSleep& sleep) {
  while (sleep(kBackupSchedulerPeriod)) backup_scheduler_pass(app, state);
}

BackupScheduler::BackupScheduler(App& app, std::shared_ptr<AppState> state, SchedulerSleep sleep)
    : state_(std::move(state)),
      worker_(
          "backup-sched", [this, &app](const SchedulerSleep& wait) { backup_scheduler_loop(app, *state_, wait); },
          std::move(sleep)) {}

BackupScheduler::~BackupScheduler() { stop(); }

void BackupScheduler::stop() { worker_.stop(); }

}  // namespace vx::app
