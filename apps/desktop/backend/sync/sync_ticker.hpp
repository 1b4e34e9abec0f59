#pragma once
// The sync ticker: a thread of its own that wakes every second, keeps the
// scheduler's off-hours flag current from the doctors' working hours (at
// most once a minute), and runs one sync cycle when the scheduler's due rule
// (the one the sync status shows as nextDueAt) says so. A pass is a function
// of the state and its clock, so tests drive passes by hand. It logs
// nothing; every failure only skips the pass.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/app.hpp"
#include "state/app_state.hpp"
#include "vx/db/store/db.hpp"
#include "app/worker_thread.hpp"

namespace vx::app {

inline constexpr std::chrono::milliseconds kSyncTickerPeriod{1000};
inline constexpr std::int64_t kOffHoursRefreshMs = 60'000;

// What one pass did, in the order of its skips.
enum class TickerPass { StoreClosed, NoOrganisation, SetupUnfinished, NoCloud, CycleRunning, NotDue, CycleStarted };

// What a pass calls; empty members are the program's own.
struct TickerParts {
  std::function<void(App&)> run_cycle;                            // run_sync_cycle, result dropped
  std::function<bool(vx::db::Db&, std::int64_t)> working_now;     // clinic_working_now
};

// The thread's own state: when the off-hours flag was last refreshed.
struct TickerClock {
  std::int64_t last_refresh_ms = 0;
};

// One pass at the state's wall clock.
TickerPass sync_ticker_pass(App& app, AppState& state, TickerClock& ticker, const TickerParts& parts = {});

// Waits the given time; false when the ticker is to stop.
using TickerSleep = WorkerSleep;

// The thread's body: sleep one second, then a pass, until `sleep` answers false.
void sync_ticker_loop(App& app, AppState& state, const TickerSleep& sleep);

// Owns the ticker thread; stopping wakes it and joins it.
class SyncTicker {
 public:
  SyncTicker(App& app, std::shared_ptr<AppState> state, TickerSleep sleep = {});
  ~SyncTicker();
  SyncTicker(const SyncTicker&) = delete;
  SyncTicker& operator=(const SyncTicker&) = delete;

  void stop();

 private:
  std::shared_ptr<AppState> state_;
  WorkerThread worker_;  // last: it starts once the state is in place
};

}  // namespace vx::app
