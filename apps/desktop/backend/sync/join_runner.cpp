/*
 * Carries out a cloud join from the first listing to the finished mark, and turns its progress,
 * plan and outcome into JSON. run_join applies a snapshot when the device has no foreign changes,
 * pulls until nothing new arrives, handles the files and only then writes the done record.
 * Progress from the pull passes through JoinProgressSink, which merges it with what was last shown
 * and emits it, while a beat has the sink repeat the last report. A process-wide flag admits one
 * run at a time.
 */
#include "sync/join_runner.hpp"
#include "app/optional_json.hpp"

#include <algorithm>

#include "state/data_changes.hpp"
#include "state/key_recovery_file.hpp"
#include "sync/sync_error_code.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/sync/cloud_files.hpp"
#include "vx/sync/cloud_pull.hpp"
#include "vx/sync/file.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

using optional_json::or_null;

// The runner's own single-flight flag: one run at a time in the process.
std::atomic<bool> g_join_running{false};

// Clears the flag on every way out of a run that took it.
class RunningFlag {
 public:
  // The exchange sets the flag and returns its old value in one step, so of two simultaneous
  // callers only one sees false and holds it.
  explicit RunningFlag(std::atomic<bool>& flag) : flag_(flag), held_(!flag.exchange(true)) {}
  ~RunningFlag() {
    // A refused run must leave the flag alone, or it would open the way for a third run while the
    // first is still going.
    if (held_) flag_.store(false);
  }
  bool held() const { return held_; }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

 private:
  std::atomic<bool>& flag_;
  bool held_;
};

// The device has received nothing from another device yet.
bool names_only(const vx::sync::VersionVector& vv, const std::string& own_device) {
  // An empty vector also gives true, so a device with no recorded changes at all qualifies for the
  // snapshot.
  return std::all_of(vv.begin(), vv.end(), [&](const auto& entry) { return entry.first == own_device; });
}

std::int64_t elapsed_ms(Clock::time_point start, Clock::time_point now) {
  if (now <= start) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
}

JoinProgress from_pull(const vx::sync::PullProgress& p, std::int64_t run_elapsed_ms) {
  JoinProgress out;
  out.phase = p.phase;
  out.batches_done = p.batches_done;
  out.batches_total = p.batches_total;
  out.bytes_done = p.bytes_done;
  out.bytes_total = p.bytes_total;
  out.rows_applied = p.rows_applied;
  out.elapsed_ms = run_elapsed_ms;
  // The estimate is unsigned; capping it at INT64_MAX keeps a huge value from turning negative in
  // the signed field.
  if (p.eta_ms) out.eta_ms = static_cast<std::int64_t>(std::min<std::uint64_t>(*p.eta_ms, INT64_MAX));
  out.retry_in_s = p.retry_in_s;
  return out;
}

// Where a failed step leaves the run: an unreachable relay and a cancel can
// be continued; anything else is the run's error.
std::expected<JoinOutcome, AppError> failed_step(vx::sync::SyncError error) {
  if (error.is(vx::sync::SyncErrorKind::Offline) || error.is(vx::sync::SyncErrorKind::Cancelled))
    return JoinOutcome{JoinStatus::Interrupted, std::nullopt};
  return std::unexpected(sync_error_code(std::move(error)));
}

}  // namespace

Json join_progress_json(const JoinProgress& p) {
  Json out;
  out["phase"] = p.phase;
  out["batchesDone"] = p.batches_done;
  out["batchesTotal"] = p.batches_total;
  out["bytesDone"] = p.bytes_done;
  out["bytesTotal"] = p.bytes_total;
  out["rowsApplied"] = p.rows_applied;
  out["elapsedMs"] = p.elapsed_ms;
  out["etaMs"] = or_null(p.eta_ms);
  out["retryInS"] = or_null(p.retry_in_s);
  out["phaseMs"] = p.phase_ms;
  return out;
}

Json join_plan_json(const vx::sync::JoinPlan& plan) {
  Json out;
  out["batches"] = plan.batches;
  out["bytes"] = plan.bytes;
  out["estimatedMs"] = static_cast<std::int64_t>(std::min<std::uint64_t>(plan.estimated_ms, INT64_MAX));
  out["recommendFile"] = plan.recommend_file;
  return out;
}

Json join_outcome_json(const JoinOutcome& outcome) {
  Json out;
  switch (outcome.status) {
    case JoinStatus::Joined: out["status"] = "joined"; break;
    case JoinStatus::Interrupted: out["status"] = "interrupted"; break;
    case JoinStatus::Large: out["status"] = "large"; break;
  }
  // The plan is written only for a large join; with another status the key stays, with null.
  out["plan"] = outcome.status == JoinStatus::Large && outcome.plan ? join_plan_json(*outcome.plan) : Json(nullptr);
  return out;
}

std::string join_state_text(bool done, std::int64_t at_ms) {
  Json record;
  record["at"] = at_ms;
  record["done"] = done;
  return record.dump();
}

// Replaces the whole record under the writer lock, so a "via" member from an earlier file join
// does not survive. A failed write is not reported to the caller.
void write_join_state(vx::db::Db& db, bool done, std::int64_t now_ms) {
  const std::string text = join_state_text(done, now_ms);
  auto conn = db.lock_writer();
  (void)vx::db::app_kv_upsert(*conn, vx::db::kJoinStateKey, text);
}

void JoinProgressSink::report(const JoinProgress& update) {
  std::lock_guard lock(mutex_);
  // The phase clock restarts only when the name changes, so repeated reports of one phase keep
  // adding to its time.
  if (update.phase != last_.phase) phase_at_ = Clock::now();
  last_.phase = update.phase;
  last_.elapsed_ms = update.elapsed_ms;
  // A report with both totals zero carries only a phase, so the earlier counts stay: after 3 of 10
  // batches, a bare "files" report still shows 3 of 10 instead of dropping to 0.
  if (update.batches_total != 0 || update.bytes_total != 0) {
    last_.batches_done = update.batches_done;
    last_.batches_total = update.batches_total;
    last_.bytes_done = update.bytes_done;
    last_.bytes_total = update.bytes_total;
    last_.rows_applied = update.rows_applied;
    last_.eta_ms = update.eta_ms;
    last_.retry_in_s = update.retry_in_s;
  }
  send();
}

void JoinProgressSink::again() {
  std::lock_guard lock(mutex_);
  // Nothing reported yet; or a countdown, which ticks on its own and whose
  // number would be stale when repeated.
  if (last_.phase.empty() || last_.phase == "waiting") return;
  send();
}

// Under the mutex, so reports leave in the order they came.
void JoinProgressSink::send() {
  // The phase time is worked out anew at each send, which is why a repeated report still shows
  // time passing. The emit callback runs with the mutex held.
  last_.phase_ms = elapsed_ms(phase_at_, Clock::now());
  if (emit_) emit_(join_progress_json(last_));
}

JoinProgress JoinProgressSink::last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

bool join_run_active() { return g_join_running.load(); }

std::expected<JoinOutcome, AppError> run_join(App& app, AppState& state, const vx::sync::Relay& relay,
                                              const JoinRunParts& parts) {
  RunningFlag running(g_join_running);
  if (!running.held()) return std::unexpected(AppError(vx::db::DbError::validation("sync_busy")));
  // Reset only after the flag is held, so a refused second call cannot wipe out a cancel meant for
  // the run in progress.
  state.join_cancel_requested.store(false);

  JoinProgressSink sink([&app](const Json& payload) { app.emit(kJoinProgressEvent, payload); });
  // Declared after the sink, so it stops before the sink goes; it only
  // keeps the time since the last report and asks the sink to repeat it.
  vx::sync::ProgressBeat beat(
      [&sink](const vx::sync::BeatReport& r) {
        if (r.again) sink.again();
      },
      parts.beat);
  const vx::sync::PhaseReport heard = beat.phase();
  const std::shared_ptr<vx::sync::PullTimer> timer = parts.timer ? parts.timer : vx::sync::system_pull_timer();
  Clock::time_point start = timer->now();
  vx::sync::PullControl control;
  // The callback captures start by reference, so it follows the later reassignment and counts from
  // the planning step, not from the setup before it.
  control.callback = [&sink, &heard, &timer, &start](const vx::sync::PullProgress& p) {
    sink.report(from_pull(p, elapsed_ms(start, timer->now())));
    heard(p.phase, "");
  };
  // The state outlives the run: the control only borrows its flag.
  control.cancel = std::shared_ptr<const std::atomic<bool>>(std::shared_ptr<void>(), &state.join_cancel_requested);
  control.max_wait_ms = kJoinOfflineLimitMs;
  control.timer = timer;

  vx::sync::CloudSyncSettings settings;
  settings.run_at_ms = state.clocks.wall_ms();

  auto opened = db_or_unavailable(state);
  if (!opened) return std::unexpected(std::move(opened.error()));
  vx::db::Db& db = **opened;

  {
    // The block limits the applying mark to the steps that bring in data; it ends before the done
    // record and the local change note are written.
    ApplyingSyncScope applying;
    auto keys = vx::sync::load_org_key(db);
    if (!keys) return failed_step(std::move(keys.error()));
    const vx::sync::OrgKey key(keys->odk.data(), vx::core::SEAL_KEY_BYTES);

    start = timer->now();
    vx::sync::report_pull_phase(&control, start, "planning");
    auto vv = vx::sync::load_version_vector_locked(db);
    if (!vv) return failed_step(vx::sync::SyncError(std::move(vv.error())));
    auto list = relay.relay_list(*vv);
    if (!list) return failed_step(std::move(list.error()));

    vx::sync::SyncReport report;
    // The snapshot is only for a device that holds nothing from others. A run continued after some
    // batches were applied skips it and goes on from its stored version vector.
    if (names_only(*vv, db.device_id()) && list->latest_snapshot) {
      vx::sync::report_pull_phase(&control, start, "snapshot");
      auto applied = vx::sync::apply_pulled_batch(db, relay, &vx::sync::Relay::relay_snapshot_url,
                                                  list->latest_snapshot->id, key, report);
      if (!applied) return failed_step(std::move(applied.error()));
    }

    // Pulls until a whole pass leaves the version vector unchanged. If the first pass moves it
    // from {A:5} to {A:5, B:9}, a second pass runs, and only when that one ends at {A:5, B:9}
    // again does the loop stop.
    for (;;) {
      auto before = vx::sync::load_version_vector_locked(db);
      if (!before) return failed_step(vx::sync::SyncError(std::move(before.error())));
      auto pulled = vx::sync::cloud_pull(db, relay, settings, report, &control);
      if (!pulled) return failed_step(std::move(pulled.error()));
      auto after = vx::sync::load_version_vector_locked(db);
      if (!after) return failed_step(vx::sync::SyncError(std::move(after.error())));
      if (*before == *after) break;
    }

    vx::sync::report_pull_phase(&control, start, "files");
    // Files come after the rows have settled; a failure here still returns before the done record,
    // so the join stays unfinished.
    auto files = vx::sync::cloud_push_blobs(db, state.blobs_dir, relay, kJoinBlobFetchLimit, report);
    if (!files) return failed_step(std::move(files.error()));
    vx::sync::report_pull_phase(&control, start, "done");
  }

  auto again = db_or_unavailable(state);
  if (!again) return std::unexpected(std::move(again.error()));
  // Reached only when each step above succeeded, so an interrupted or failed run never marks the
  // join as done.
  write_join_state(**again, true, state.clocks.wall_ms());
  auto refreshed = parts.refresh ? parts.refresh(state) : refresh_key_recovery_file(state);
  VX_APP_CHECK(refreshed);
  // Outside the applying mark: the ticker then runs an ordinary sync soon.
  note_local_change(*state.sync_scheduler, state.clocks.wall_ms());
  return JoinOutcome{JoinStatus::Joined, std::nullopt};
}

}  // namespace vx::app
