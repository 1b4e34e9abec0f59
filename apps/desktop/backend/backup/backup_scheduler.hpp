#pragma once
// The backup scheduler: a thread of its own that wakes every 60 seconds and
// starts the automatic backup of the clinic day once the clinic's local time
// has reached the configured minute, unless a backup (of any kind) already
// succeeded that clinic day or a failed attempt started less than ten minutes
// ago. The decision is a pure function; the wait is injectable for tests.

#include <chrono>
#include <cstdint>
#include <memory>

#include "app/app.hpp"
#include "state/app_state.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/db/backup/backup_config.hpp"
#include "app/worker_thread.hpp"

namespace vx::app {

inline constexpr std::chrono::milliseconds kBackupSchedulerPeriod{60'000};
// A failed attempt holds the next one back this long from its start.
inline constexpr std::int64_t kBackupRetryPauseMs = 600'000;
// A join that finished holds the automatic backup back this long from its
// end, while the device settles (its files, its first sync).
inline constexpr std::int64_t kJoinSettleMs = 300'000;

// Whether "join.state" keeps the automatic backup back at `now_ms`: a join
// not finished, or one finished less than kJoinSettleMs ago.
bool join_unsettled(vx::db::Db& db, std::int64_t now_ms);

// Whether the automatic backup is due at `now_ms`.
bool backup_due(const vx::db::BackupConfig& config, const vx::db::BackupStatus& status, std::int64_t now_ms,
                const vx::core::TimeZone& zone);

// One wake-up: skips a closed store, a device without organisation and
// settings or a status that cannot be read, and a join not yet settled;
// otherwise runs the automatic backup when it is due. Every outcome is dropped.
void backup_scheduler_pass(App& app, AppState& state);

// Waits the given time; false when the scheduler is to stop.
using SchedulerSleep = WorkerSleep;

// The thread's body: sleep, then a pass, until `sleep` answers false.
void backup_scheduler_loop(App& app, AppState& state, const SchedulerSleep& sleep);

// Owns the scheduler thread; stopping wakes it and joins it.
class BackupScheduler {
 public:
  // Starts the thread with the given wait, or with a real 60-second wait
  // that stop() interrupts.
  BackupScheduler(App& app, std::shared_ptr<AppState> state, SchedulerSleep sleep = {});
  ~BackupScheduler();
  BackupScheduler(const BackupScheduler&) = delete;
  BackupScheduler& operator=(const BackupScheduler&) = delete;

  void stop();

 private:
  std::shared_ptr<AppState> state_;
  WorkerThread worker_;  // last: it starts once the state is in place
};

}  // namespace vx::app
