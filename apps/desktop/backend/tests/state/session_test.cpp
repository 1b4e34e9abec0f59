// The session record: signing in and out, resuming, the session reply, and
// the failed-attempt throttle on a clock the test moves by hand.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <thread>

#include "state/app_state.hpp"
#include "state/session.hpp"
#include "temp_dir.hpp"

namespace vx::app {
namespace {

using namespace std::chrono_literals;

// Monotonic instants as seconds after an arbitrary origin.
MonoTime at(std::chrono::nanoseconds since_origin) { return MonoTime(1000s + since_origin); }

struct HandClock {
  std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(0);
  StateClocks clocks() const {
    return StateClocks{.wall_ms = [] { return std::int64_t{1'700'000'000'000}; },
                       .monotonic = [ns = ns] { return at(std::chrono::nanoseconds(ns->load())); }};
  }
  void set(std::chrono::nanoseconds since_origin) { ns->store(since_origin.count()); }
};

vx::db::User user(const std::string& id, const std::string& name) {
  vx::db::User u;
  u.id = id;
  u.username = name;
  u.display_name_en = name;
  u.secret_kind = vx::db::SecretKind::Password;
  u.preferred_language = vx::db::Lang::En;
  return u;
}

class SessionTest : public ::testing::Test {
 protected:
  // Fails `count` attempts at the given instants.
  void fail_at(std::initializer_list<std::chrono::seconds> instants) {
    for (auto t : instants) {
      auto slot = check_attempt_throttle(state_, at(t));
      ASSERT_TRUE(slot) << "at " << t.count() << " s";
      slot->record_failed_attempt();
    }
  }
  bool allowed_at(std::chrono::nanoseconds t) { return check_attempt_throttle(state_, at(t)).has_value(); }

  vx::app::testing::TempDir dir_;
  HandClock clock_;
  AppState state_{dir_.path(), "1.0.0", clock_.clocks()};
};

TEST_F(SessionTest, StartsSignedOutWithTheDefaultIdleLimit) {
  EXPECT_FALSE(session_status(state_));
  std::lock_guard lock(state_.session_mutex);
  EXPECT_FALSE(state_.session.user);
  EXPECT_TRUE(state_.session.failed_attempts.empty());
  EXPECT_EQ(state_.session.auto_lock, 900s);
}

TEST_F(SessionTest, StartReplacesTheUserUnlocksAndEmptiesTheFailures) {
  start_session(state_, user("u-1", "first"), at(0s));
  fail_at({1s, 2s});
  {
    std::lock_guard lock(state_.session_mutex);
    state_.session.locked = true;
  }
  set_session_auto_lock(state_, 240min);
  clock_.set(5s);
  start_session(state_, user("u-2", "second"), at(5s));
  auto info = session_status(state_);
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (SessionInfo{user("u-2", "second"), false, 240}));
  std::lock_guard lock(state_.session_mutex);
  EXPECT_TRUE(state_.session.failed_attempts.empty());
  EXPECT_EQ(state_.session.last_activity, at(5s));
}

TEST_F(SessionTest, StatusAppliesTheIdleRuleAndKeepsTheSessionLocked) {
  start_session(state_, user("u-1", "amal"), at(0s));
  clock_.set(900s);
  EXPECT_FALSE(session_status(state_)->locked);  // exactly the limit passes
  clock_.set(900s + 1ns);
  EXPECT_TRUE(session_status(state_)->locked);
  clock_.set(0s);  // an earlier instant does not lift the lock
  EXPECT_TRUE(session_status(state_)->locked);
  EXPECT_EQ(session_status(state_)->user, user("u-1", "amal"));
}

TEST_F(SessionTest, ResumeUnlocksOnlyASignedInSession) {
  EXPECT_EQ(app_error_code(resume_session(state_, at(0s)).error()), "not_authenticated");
  start_session(state_, user("u-1", "amal"), at(0s));
  ASSERT_FALSE(check_session_idle(state_.session_mutex, state_.session, at(901s)));  // idle: locks
  fail_at({902s});
  auto resumed = resume_session(state_, at(903s));
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->id, "u-1");
  EXPECT_TRUE(check_session_idle(state_.session_mutex, state_.session, at(903s + 900s)));
  std::lock_guard lock(state_.session_mutex);
  EXPECT_TRUE(state_.session.failed_attempts.empty());
}

TEST_F(SessionTest, SignOutDropsOnlyTheUser) {
  start_session(state_, user("u-1", "amal"), at(0s));
  fail_at({1s});
  {
    std::lock_guard lock(state_.session_mutex);
    state_.session.locked = true;
  }
  clear_session_user(state_);
  clear_session_user(state_);  // nobody signed in: nothing changes
  EXPECT_FALSE(session_status(state_));
  EXPECT_EQ(app_error_code(check_session_idle(state_.session_mutex, state_.session, at(2s)).error()),
            "not_authenticated");
  std::lock_guard lock(state_.session_mutex);
  EXPECT_TRUE(state_.session.locked);
  EXPECT_EQ(state_.session.failed_attempts.size(), 1u);
  EXPECT_EQ(state_.session.last_activity, at(0s));
}

// The lock a window opened again after its browser ended puts on is told as
// that one until it goes: unlocked, signed in or out. Nobody signed in gets
// no lock and no mark, and a lock of the user's own after an unlock is not it.
TEST_F(SessionTest, TheLockOfAReopenedWindowIsToldUntilThatLockGoes) {
  const struct {
    const char* how;
    std::function<void()> end;
  } ends[] = {
      {"unlocked", [&] { ASSERT_TRUE(resume_session(state_, at(1s))); }},
      {"signed in again", [&] { start_session(state_, user("u-1", "amal"), at(1s)); }},
      {"signed out", [&] { clear_session_user(state_); }},
  };
  lock_session_for_lost_window(state_);
  EXPECT_FALSE(session_locked_by_lost_window(state_));
  EXPECT_FALSE(session_status(state_));
  for (const auto& e : ends) {
    start_session(state_, user("u-1", "amal"), at(0s));
    lock_session_for_lost_window(state_);
    EXPECT_TRUE(session_status(state_)->locked) << e.how;
    EXPECT_TRUE(session_locked_by_lost_window(state_)) << e.how;
    lock_session(state_);  // the screen locked once more: still that lock
    EXPECT_TRUE(session_locked_by_lost_window(state_)) << e.how;
    e.end();
    EXPECT_FALSE(session_locked_by_lost_window(state_)) << e.how;
    start_session(state_, user("u-1", "amal"), at(2s));
    lock_session(state_);
    EXPECT_FALSE(session_locked_by_lost_window(state_)) << e.how;
  }
}

TEST_F(SessionTest, ReplaceTakesOnlyTheSignedInUsersOwnRecord) {
  auto renamed = user("u-1", "amal");
  renamed.display_name_en = "Amal H.";
  replace_session_user(state_, renamed);  // nobody signed in: dropped
  EXPECT_FALSE(session_status(state_));
  start_session(state_, user("u-1", "amal"), at(0s));
  replace_session_user(state_, user("u-2", "other"));
  EXPECT_EQ(session_status(state_)->user, user("u-1", "amal"));
  replace_session_user(state_, renamed);
  EXPECT_EQ(session_status(state_)->user, renamed);
}

TEST_F(SessionTest, AutoLockMinutesRoundDown) {
  start_session(state_, user("u-1", "amal"), at(0s));
  for (auto [limit, minutes] : std::vector<std::pair<std::chrono::nanoseconds, std::uint32_t>>{
           {15min, 15}, {240min, 240}, {119s, 1}, {59s, 0}}) {
    set_session_auto_lock(state_, limit);
    EXPECT_EQ(session_status(state_)->auto_lock_minutes, minutes) << limit.count();
  }
}

TEST_F(SessionTest, FiveFailuresCloseAttemptsForThirtySecondsAfterTheNewest) {
  fail_at({0s, 10s, 20s, 30s, 40s});
  EXPECT_FALSE(allowed_at(69s));
  EXPECT_FALSE(allowed_at(70s - 1ns));
  EXPECT_EQ(app_error_code(check_attempt_throttle(state_, at(69s)).error()), "too_many_attempts");
  EXPECT_TRUE(allowed_at(70s));
}

TEST_F(SessionTest, FourFailuresLeaveTheFifthAttemptOpen) {
  fail_at({0s, 1s, 2s, 3s});
  EXPECT_TRUE(allowed_at(3s));
}

TEST_F(SessionTest, FailuresAgeOutAfterTheWindow) {
  fail_at({0s, 10s, 20s, 30s, 40s});
  // At 300 s the first failure is forgotten; four remain and one more is tried.
  fail_at({300s});
  EXPECT_FALSE(allowed_at(309s));
  EXPECT_FALSE(allowed_at(310s - 1ns));  // the failure at 10 s is 299.99 s old
  EXPECT_TRUE(allowed_at(310s));
}

TEST_F(SessionTest, AFailureAfterTheCooldownClosesAttemptsAgain) {
  fail_at({0s, 1s, 2s, 3s, 4s});
  fail_at({34s});
  EXPECT_FALSE(allowed_at(63s));
  EXPECT_TRUE(allowed_at(64s));
}

TEST_F(SessionTest, RefusedAttemptsRecordNothing) {
  fail_at({0s, 1s, 2s, 3s, 4s});
  // A refused attempt records nothing, however often it is tried.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(allowed_at(20s));
  EXPECT_TRUE(allowed_at(34s));
}

TEST_F(SessionTest, FailuresFromTheFutureAreKeptAndRefuse) {
  fail_at({100s, 101s, 102s, 103s, 104s});
  EXPECT_FALSE(allowed_at(50s));  // the clock reads earlier than the failures
  EXPECT_FALSE(allowed_at(134s - 1ns));
  EXPECT_TRUE(allowed_at(134s));
}

TEST_F(SessionTest, AttemptsInProgressCountAgainstTheLimit) {
  fail_at({0s, 1s, 2s});
  std::vector<AttemptSlot> open;
  for (int i = 0; i < 2; ++i) {
    auto slot = check_attempt_throttle(state_, at(3s));
    ASSERT_TRUE(slot);
    open.push_back(std::move(*slot));
  }
  EXPECT_FALSE(allowed_at(3s));
  // One ends without a failure (a right secret or another error): one place frees.
  open.pop_back();
  EXPECT_TRUE(allowed_at(3s));
  open.back().record_failed_attempt();
  open.back().record_failed_attempt();  // counted once
  open.clear();
  EXPECT_TRUE(allowed_at(3s));  // four failures, nothing in progress
  std::lock_guard lock(state_.session_mutex);
  EXPECT_EQ(state_.session.failed_attempts.size(), 4u);
  EXPECT_TRUE(state_.session.pending_attempts.empty());
}

TEST_F(SessionTest, SimultaneousAttemptsCannotExceedTheLimit) {
  constexpr int kThreads = 20;
  std::atomic<int> tried{0};
  std::barrier start(kThreads);
  std::barrier verified(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      auto slot = check_attempt_throttle(state_, at(0s));
      if (slot) tried.fetch_add(1);
      // Every attempt has passed or met the throttle before any one fails.
      verified.arrive_and_wait();
      if (slot) slot->record_failed_attempt();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(tried.load(), 5);
  EXPECT_FALSE(allowed_at(29s));
}

}  // namespace
}  // namespace vx::app
