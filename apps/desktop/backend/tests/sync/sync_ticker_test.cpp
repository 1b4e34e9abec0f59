// The sync ticker's passes, driven by hand with the state's clock: the skips
// in their order, when a cycle is due by the policy and the recorded
// activity, the off-hours refresh from the doctors' weekly hours, and a
// signer that does not load.
#include <gtest/gtest.h>

#include "cloud/cloud_client.hpp"
#include "command_fixture.hpp"
#include "sync/sync_cycle.hpp"
#include "sync/sync_ticker.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

constexpr std::int64_t kSecond = 1000;
// 2026-01-07 10:00:00 in Cairo (08:00 UTC), a Wednesday.
constexpr std::int64_t kWednesdayTen = 1'767'772'800'000;

class SyncTickerPasses : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    create_finished_clinic();
    state_->cloud = CloudClient{};
    clock_.set_wall_ms(kWednesdayTen);
    parts_.run_cycle = [this](App&) {
      ++cycles_;
      record_sync_cycle(*state_->sync_scheduler, clock_.wall->load(), CloudSyncSummary{});
    };
    parts_.working_now = [this](vx::db::Db&, std::int64_t) { return working_; };
  }

  TickerPass pass() { return sync_ticker_pass(*app_, *state_, ticker_, parts_); }
  void at(std::int64_t ms) { clock_.set_wall_ms(ms); }
  template <class F>
  void schedule(F&& change) {
    std::lock_guard lock(state_->sync_scheduler->schedule_mutex);
    change(state_->sync_scheduler->schedule);
  }
  // The first moment from `from` (in whole seconds) at which a pass starts a cycle.
  std::optional<std::int64_t> first_cycle(std::int64_t from, std::int64_t until) {
    for (std::int64_t t = from; t <= until; t += kSecond) {
      at(t);
      if (pass() == TickerPass::CycleStarted) return t;
    }
    return std::nullopt;
  }

  TickerParts parts_;
  TickerClock ticker_;
  int cycles_ = 0;
  bool working_ = true;
};

TEST_F(SyncTickerPasses, WhenACycleIsDue) {
  // The first pass after the start runs one at once.
  EXPECT_EQ(pass(), TickerPass::CycleStarted);
  EXPECT_EQ(cycles_, 1);

  struct DueCase {
    const char* name;
    std::function<void(SyncSchedule&)> setup;
    bool off_hours;
    std::int64_t expected;  // offset of the first cycle from the last run
  };
  const DueCase cases[] = {
      {"recent activity: 60 s", [](SyncSchedule& s) { s.last_activity_ms = kWednesdayTen - 300 * kSecond; }, false, 60},
      {"no recent activity: 300 s", [](SyncSchedule& s) { s.last_activity_ms = kWednesdayTen - 660 * kSecond; }, false, 300},
      {"no recent activity off hours: 900 s", [](SyncSchedule& s) { s.last_activity_ms = kWednesdayTen - 660 * kSecond; }, true,
       900},
      {"one change: after the debounce",
       [](SyncSchedule& s) {
         s.last_activity_ms = kWednesdayTen - 660 * kSecond;
         s.first_change = kWednesdayTen + 20 * kSecond;
         s.last_change = kWednesdayTen + 20 * kSecond;
       },
       false, 25},
      {"a touch: ten seconds after the last start",
       [](SyncSchedule& s) {
         s.last_activity_ms = kWednesdayTen - 660 * kSecond;
         s.touched = true;
       },
       false, 10},
  };
  for (const DueCase& k : cases) {
    SCOPED_TRACE(k.name);
    schedule([&](SyncSchedule& s) {
      s = SyncSchedule{};
      s.last_run = kWednesdayTen;
      s.off_hours = k.off_hours;
      k.setup(s);
    });
    working_ = !k.off_hours;
    ticker_.last_refresh_ms = kWednesdayTen;  // no refresh inside the case
    EXPECT_EQ(first_cycle(kWednesdayTen + kSecond, kWednesdayTen + 1000 * kSecond), std::optional<std::int64_t>(kWednesdayTen + k.expected * kSecond));
  }
}

TEST_F(SyncTickerPasses, ChangesEveryThreeSecondsGoAfterThirtyAndARetryHoldsEverything) {
  schedule([](SyncSchedule& s) {
    s = SyncSchedule{};
    s.last_run = kWednesdayTen - 10 * kSecond;
    s.last_activity_ms = kWednesdayTen - 660 * kSecond;
  });
  ticker_.last_refresh_ms = kWednesdayTen;
  std::optional<std::int64_t> ran;
  for (std::int64_t t = kWednesdayTen; t <= kWednesdayTen + 60 * kSecond && !ran; t += kSecond) {
    at(t);
    if ((t - kWednesdayTen) % (3 * kSecond) == 0) {
      schedule([&](SyncSchedule& s) {
        if (!s.first_change) s.first_change = t;
        s.last_change = t;
      });
    }
    if (pass() == TickerPass::CycleStarted) ran = t;
  }
  EXPECT_EQ(ran, std::optional<std::int64_t>(kWednesdayTen + 30 * kSecond));

  // After a failure nothing comes before the retry time, neither a change nor a touch.
  schedule([](SyncSchedule& s) {
    s.retry_at = kWednesdayTen + 200 * kSecond;
    s.first_change = kWednesdayTen + 100 * kSecond;
    s.last_change = kWednesdayTen + 100 * kSecond;
    s.touched = true;
  });
  EXPECT_EQ(first_cycle(kWednesdayTen + 100 * kSecond, kWednesdayTen + 400 * kSecond), std::optional<std::int64_t>(kWednesdayTen + 200 * kSecond));
}

TEST_F(SyncTickerPasses, SkipsInTheirOrder) {
  // Disabled: no cycle, but the off-hours flag is still refreshed.
  schedule([](SyncSchedule& s) { s.policy.enabled = false; });
  working_ = false;
  EXPECT_EQ(pass(), TickerPass::NotDue);
  {
    std::lock_guard lock(state_->sync_scheduler->schedule_mutex);
    EXPECT_TRUE(state_->sync_scheduler->schedule.off_hours);
  }
  schedule([](SyncSchedule& s) { s.policy.enabled = true; });
  state_->sync_scheduler->running = true;
  EXPECT_EQ(pass(), TickerPass::CycleRunning);
  state_->sync_scheduler->running = false;
  state_->cloud.reset();
  EXPECT_EQ(pass(), TickerPass::NoCloud);
  state_->cloud = CloudClient{};
  {
    auto c = db_->lock_writer();
    ASSERT_TRUE(c->exec("UPDATE org_keys SET recovery_confirmed_at = NULL"));
  }
  EXPECT_EQ(pass(), TickerPass::SetupUnfinished);
  EXPECT_EQ(cycles_, 0);
}

TEST_F(SyncTickerPasses, ASignerThatDoesNotLoadMakesEveryPassACycleThatDoesNotRun) {
  // The program's own cycle, with no relay client to be had.
  parts_.run_cycle = {};
  {
    auto c = db_->lock_writer();
    ASSERT_TRUE(c->exec("UPDATE local_device SET device_secret = NULL"));
  }
  changed_topics();
  std::vector<std::string> statuses;
  for (int n = 0; n < 3; ++n) {
    at(kWednesdayTen + n * kSecond);
    EXPECT_EQ(pass(), TickerPass::CycleStarted);
  }
  int events = 0;
  while (auto event = events_->next(std::chrono::milliseconds(50)))
    if (event->name == kSyncStatusEvent) ++events;
  EXPECT_EQ(events, 3);
  std::lock_guard lock(state_->sync_scheduler->schedule_mutex);
  EXPECT_FALSE(state_->sync_scheduler->schedule.last_run);
}

TEST_F(SyncTickerPasses, TheOffHoursFlagIsRefreshedAtMostOnceAMinute) {
  working_ = false;
  ticker_.last_refresh_ms = 0;
  (void)pass();
  auto off = [&] {
    std::lock_guard lock(state_->sync_scheduler->schedule_mutex);
    return state_->sync_scheduler->schedule.off_hours;
  };
  EXPECT_TRUE(off());
  working_ = true;
  at(kWednesdayTen + 60 * kSecond);  // exactly a minute: not yet
  (void)pass();
  EXPECT_TRUE(off());
  at(kWednesdayTen + 60 * kSecond + 1);
  (void)pass();
  EXPECT_FALSE(off());
}

}  // namespace
}  // namespace vx::app
