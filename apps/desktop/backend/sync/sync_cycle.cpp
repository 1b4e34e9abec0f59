#include "sync/sync_cycle.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "cloud/device_signer.hpp"
#include "state/data_changes.hpp"
#include "cloud/relay_client.hpp"
#include "sync/last_sync_success.hpp"
#include "sync/older_copy.hpp"
#include "vx/sync/own_history.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/sync/peers.hpp"
#include "vx/sync/cloud_sync_run.hpp"
#include "vx/sync/doctors_digest_publish.hpp"

namespace vx::app {

namespace {

// Clears the running flag and the thread's applying-sync mark on every way out.
class CycleFlags {
 public:
  explicit CycleFlags(std::atomic<bool>& running) : running_(running) { set_applying_sync(true); }
  ~CycleFlags() {
    clear_running();
    set_applying_sync(false);
  }
  void clear_running() { running_.store(false); }
  CycleFlags(const CycleFlags&) = delete;
  CycleFlags& operator=(const CycleFlags&) = delete;

 private:
  std::atomic<bool>& running_;
};

// The program's exchange: one cloud sync run with the fixed settings.
vx::sync::SyncResult<CloudSyncSummary> cloud_sync(vx::db::Db& db, const std::filesystem::path& blobs_dir,
                                                  const vx::sync::Relay& relay, std::int64_t run_at_ms) {
  vx::sync::CloudSyncSettings settings;
  settings.run_at_ms = run_at_ms;
  auto report = vx::sync::run_cloud_sync(db, blobs_dir, relay, settings);
  if (!report) return std::unexpected(report.error());
  return CloudSyncSummary{report->sent_count,       report->changed,    report->conflicts,
                          report->hooks.duplicates, report->blobs_sent, report->blobs_received,
                          std::move(report->warnings)};
}

void emit_status(App& app) { app.emit(kSyncStatusEvent, nullptr); }

// The run that cannot sign: one failed row in the run history, the first
// time only, since every later run would fail the same way.
AppError device_key_lost_run(SyncScheduler& scheduler, vx::db::Db& db, std::int64_t start_ms, std::int64_t end_ms) {
  bool first = false;
  {
    std::lock_guard lock(scheduler.schedule_mutex);
    first = !scheduler.schedule.device_key_lost;
  }
  if (first) {
    vx::sync::SyncRunRecord run;
    run.peer_id = vx::sync::kCloudPeerId;
    run.channel = "cloud";
    run.status = "failed";
    run.error = kDeviceKeyLost;
    run.started_at = start_ms;
    run.finished_at = end_ms;
    (void)vx::sync::record_sync_run(db, run);  // a lost history row changes nothing of the run
  }
  return AppError::code(kDeviceKeyLost);
}

// The service refused this computer as one the clinic removed: its own row
// says so from now on, as the others' rows do once they learn it, so its own
// device list shows it removed (and a sync file it exports tells the rest).
void note_own_revocation(vx::db::Db& db, const SyncCycleOutcome& outcome) {
  const auto* error = std::get_if<AppError>(&outcome);
  if (error == nullptr || app_error_code(*error) != kCloudDeviceRevoked) return;
  (void)vx::db::mark_devices_revoked(db, {db.device_id()});  // the next refusal marks it again
}

// The run found this computer's store to be an older copy and renewed it.
void note_older_copy(AppState& state, vx::db::Db& db, const SyncCycleOutcome& outcome) {
  const auto* error = std::get_if<AppError>(&outcome);
  if (error == nullptr || app_error_code(*error) != vx::sync::kOlderCopyCode) return;
  settle_older_copy(state, db);
}

}  // namespace

std::string relay_kind(AppState& state) {
  if (state.cloud && state.db.get() != nullptr) return "supabase";
  return "none";
}

std::shared_ptr<const vx::sync::Relay> relay_client_for_device(AppState& state) { return cloud_relay_for_device(state); }

AppError cloud_sync_error(const vx::sync::SyncError& error) {
  if (const vx::db::DbError* db = error.db_error()) {
    if (db->is(vx::db::DbErrorKind::Validation)) return AppError(vx::db::DbError::validation(db->text()));
    return AppError(vx::db::DbError::validation("internal"));
  }
  return AppError(vx::db::DbError::validation(error.code_text()));
}

void record_sync_cycle(SyncScheduler& scheduler, std::int64_t start_ms, const SyncCycleOutcome& outcome) {
  std::lock_guard status_lock(scheduler.status_mutex);
  std::lock_guard schedule_lock(scheduler.schedule_mutex);
  SyncStatusRecord& status = scheduler.status;
  SyncSchedule& schedule = scheduler.schedule;
  status.last_run_at = start_ms;
  if (const auto* error = std::get_if<AppError>(&outcome)) {
    status.last_error = app_error_code(*error);
    schedule.last_run = start_ms;
    if (*status.last_error == kDeviceKeyLost) {
      // Retrying cannot help: the ticker stops until the next start.
      schedule.device_key_lost = true;
      schedule.retry_at.reset();
      schedule.touched = false;
      return;
    }
    const std::uint32_t n = schedule.failures;
    schedule.failures = n + 1;
    schedule.retry_at = start_ms + std::min<std::int64_t>(std::int64_t{15'000} << std::min<std::uint32_t>(n, 6), 300'000);
    schedule.touched = false;
  } else if (const auto* report = std::get_if<CloudSyncSummary>(&outcome)) {
    status.last_success_at = start_ms;
    status.last_error.reset();
    status.warnings = report->warnings;
    if (report->sent != 0 || report->received != 0 || report->blobs_sent != 0 || report->blobs_received != 0) {
      status.last_exchange = SyncExchange{"cloud",          start_ms,           report->sent,
                                          report->received, report->conflicts,  report->duplicates,
                                          report->blobs_sent, report->blobs_received};
      if (report->received != 0) schedule.last_activity_ms = start_ms;
    }
    schedule.last_run = start_ms;
    schedule.failures = 0;
    schedule.retry_at.reset();
    schedule.touched = false;
    if (!schedule.last_change || *schedule.last_change <= start_ms) schedule.first_change.reset();
  }
}

SyncCycleOutcome run_sync_cycle(App& app) { return run_sync_cycle(app, SyncCycleParts{}); }

SyncCycleOutcome run_sync_cycle(App& app, const SyncCycleParts& parts) {
  AppState& state = app_state(app);
  SyncScheduler& scheduler = *state.sync_scheduler;
  if (scheduler.running.exchange(true)) return SyncNotRun{};
  SyncCycleOutcome outcome = SyncNotRun{};
  std::int64_t start = 0;
  std::shared_ptr<const vx::sync::Relay> used_relay;
  vx::db::Db* used_db = nullptr;
  {
    CycleFlags flags(scheduler.running);
    start = state.clocks.wall_ms();
    auto db = db_or_unavailable(state);
    if (!db) {
      outcome = std::move(db.error());
    } else if (auto relay = parts.relay_client(state)) {
      emit_status(app);
      const CloudSyncRunner& exchange = parts.exchange ? parts.exchange : CloudSyncRunner(cloud_sync);
      auto report = exchange(**db, state.blobs_dir, *relay, start);
      if (report) {
        outcome = std::move(*report);
        used_relay = relay;
        used_db = *db;
      } else {
        outcome = cloud_sync_error(report.error());
        note_own_revocation(**db, outcome);
        note_older_copy(state, **db, outcome);
      }
    } else if (state.cloud && device_key_lost(**db)) {
      outcome = device_key_lost_run(scheduler, **db, start, state.clocks.wall_ms());
    }
    flags.clear_running();
    record_sync_cycle(scheduler, start, outcome);
    emit_status(app);
  }
  // After a good run the doctors' page follows, this computer's row says
  // it was seen, and a restored computer knows the cloud has taken its new
  // identity; their outcomes are not the run's. The success is kept for the
  // next start (a lost write only shows an older time then).
  if (used_relay && used_db) {
    (void)save_last_sync_success(*used_db, start);
    (void)vx::sync::publish_doctors_digest(*used_db, *used_relay, start);
    (void)vx::db::note_local_device_seen(*used_db, state.app_version);
    (void)vx::db::note_former_identity_connected(*used_db, start);
  }
  return outcome;
}

}  // namespace vx::app
