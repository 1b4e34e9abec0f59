#pragma once
// The join runner: brings a device that has just become a member of a clinic
// (or one whose join was cut short) up to the relay's state, reporting its
// progress as "join-progress" events, and marks the join finished in
// "join.state". A run continues from whatever the device already holds, so
// it may be started again any number of times. One run at a time: a second
// one is refused while the first holds the runner's flag. A run blocks the
// calling thread for its whole length; `join_cancel_requested` stops it at
// the pull's next look.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_error.hpp"
#include "state/app_state.hpp"
#include "vx/db/store/db.hpp"
#include "vx/sync/cloud_join.hpp"
#include "vx/sync/progress_beat.hpp"
#include "vx/sync/pull_pipeline.hpp"
#include "vx/sync/relay.hpp"

namespace vx::app {

inline constexpr const char* kJoinProgressEvent = "join-progress";
// The longest total wait for an unreachable relay inside one run's pull.
inline constexpr std::uint64_t kJoinOfflineLimitMs = 600'000;
// Stored files fetched by one run; the rest come with ordinary syncs.
inline constexpr std::uint64_t kJoinBlobFetchLimit = 50;

// One progress report of a run.
struct JoinProgress {
  std::string phase;
  std::uint64_t batches_done = 0;
  std::uint64_t batches_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t rows_applied = 0;
  std::int64_t elapsed_ms = 0;
  std::optional<std::int64_t> eta_ms;
  std::optional<std::uint32_t> retry_in_s;
  std::int64_t phase_ms = 0;  // since the phase began, as the sink saw it
  bool operator==(const JoinProgress&) const = default;
};

// phase, batchesDone, batchesTotal, bytesDone, bytesTotal, rowsApplied,
// elapsedMs, etaMs, retryInS, phaseMs.
nlohmann::ordered_json join_progress_json(const JoinProgress& p);

// batches, bytes, estimatedMs, recommendFile.
nlohmann::ordered_json join_plan_json(const vx::sync::JoinPlan& plan);

enum class JoinStatus { Joined, Interrupted, Large };

struct JoinOutcome {
  JoinStatus status = JoinStatus::Joined;
  std::optional<vx::sync::JoinPlan> plan;  // with Large only
};

// status ("joined", "interrupted", "large"), plan (object or null).
nlohmann::ordered_json join_outcome_json(const JoinOutcome& outcome);

// The text of "join.state": {"at":<at_ms>,"done":<done>}, compact.
std::string join_state_text(bool done, std::int64_t at_ms);

// Stores "join.state" on the writing connection; a failure is dropped.
void write_join_state(vx::db::Db& db, bool done, std::int64_t now_ms);

// The progress of one run, merged and sent as "join-progress" under a mutex
// of its own, so events leave in the order of the reports. A report whose
// totals are both 0 keeps the counts, the estimate and the countdown held.
class JoinProgressSink {
 public:
  explicit JoinProgressSink(std::function<void(const nlohmann::ordered_json&)> emit) : emit_(std::move(emit)) {}
  void report(const JoinProgress& update);
  // Sends the last report again with the time its phase has taken so far:
  // a step that reports nothing for a while (applying one large batch,
  // fetching files) still tells the screen it is alive.
  void again();
  JoinProgress last() const;

 private:
  void send();

  std::function<void(const nlohmann::ordered_json&)> emit_;
  mutable std::mutex mutex_;
  JoinProgress last_;
  std::chrono::steady_clock::time_point phase_at_ = std::chrono::steady_clock::now();
};

// What a run is made of besides the state; the defaults are the program's.
struct JoinRunParts {
  std::shared_ptr<vx::sync::PullTimer> timer;                            // the system's when empty
  std::function<std::expected<void, vx::db::DbError>(AppState&)> refresh;  // refresh_key_recovery_file
  std::chrono::milliseconds beat = vx::sync::kProgressBeat;                  // the longest silence
};

// Whether a run holds the runner's flag now.
bool join_run_active();

// Joined or Interrupted, or the run's error: unavailable without a store,
// sync_busy while another run holds the flag, the database error as it is,
// any other sync failure as its validation code.
std::expected<JoinOutcome, AppError> run_join(App& app, AppState& state, const vx::sync::Relay& relay,
                                              const JoinRunParts& parts = {});

}  // namespace vx::app
