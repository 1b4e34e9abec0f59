/*
 * Decides once per wake-up whether a sync cycle starts. The worker thread runs the loop, which
 * owns the refresh clock and calls one pass after each sleep. A pass updates the off-hours flag
 * first, because the due time is then worked out from the same schedule under its mutex.
 */
#include "sync/sync_ticker.hpp"

#include <mutex>

#include "sync/clinic_hours.hpp"
#include "sync/sync_cycle.hpp"
#include "vx/db/clinic/org_keys.hpp"

namespace vx::app {

namespace {

void refresh_off_hours(AppState& state, std::int64_t now_ms, const TickerParts& parts) {
  auto db = db_or_unavailable(state);
  if (!db) return;  // the flag keeps its value while the store is closed
  // Worked out before the lock is taken, so the schedule mutex is not held during the lookup.
  const bool working = parts.working_now ? parts.working_now(**db, now_ms) : clinic_working_now(**db, now_ms);
  std::lock_guard lock(state.sync_scheduler->schedule_mutex);
  state.sync_scheduler->schedule.off_hours = !working;
}

}  // namespace

TickerPass sync_ticker_pass(App& app, AppState& state, TickerClock& ticker, const TickerParts& parts) {
  const std::int64_t now = state.clocks.wall_ms();
  if (now - ticker.last_refresh_ms > kOffHoursRefreshMs) {
    // Stamped before the attempt, so a closed store also waits out the minute.
    ticker.last_refresh_ms = state.clocks.wall_ms();
    refresh_off_hours(state, now, parts);
  }
  auto db = db_or_unavailable(state);
  if (!db) return TickerPass::StoreClosed;
  if (!vx::db::db_org_id(**db)) return TickerPass::NoOrganisation;
  auto stage = vx::db::org_setup_stage(**db);
  if (!stage || *stage != 2) return TickerPass::SetupUnfinished;
  if (!state.cloud) return TickerPass::NoCloud;
  SyncScheduler& scheduler = *state.sync_scheduler;
  // Only an early look: a run may still start after it, and run_sync_cycle then refuses through
  // its own exchange of the flag.
  if (scheduler.running.load()) return TickerPass::CycleRunning;
  bool due = false;
  {
    std::lock_guard lock(scheduler.schedule_mutex);
    const std::int64_t at = state.clocks.wall_ms();
    const auto when = next_due_at(scheduler.schedule, at);
    due = when && at >= *when;
  }
  if (!due) return TickerPass::NotDue;
  // Called with the schedule mutex released, because recording the outcome locks it again.
  if (parts.run_cycle) parts.run_cycle(app);
  else (void)run_sync_cycle(app);
  return TickerPass::CycleStarted;
}

void sync_ticker_loop(App& app, AppState& state, const TickerSleep& sleep) {
  TickerClock ticker;
  while (sleep(kSyncTickerPeriod)) (void)sync_ticker_pass(app, state, ticker);
}

SyncTicker::SyncTicker(App& app, std::shared_ptr<AppState> state, TickerSleep sleep)
    : state_(std::move(state)),
      worker_(
          "sync-ticker", [this, &app](const TickerSleep& wait) { sync_ticker_loop(app, *state_, wait); },
          std::move(sleep)) {}

SyncTicker::~SyncTicker() { stop(); }

void SyncTicker::stop() { worker_.stop(); }

}  // namespace vx::app
