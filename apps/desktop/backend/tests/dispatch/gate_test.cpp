// The session gate: its fixed order (session, store, setup), the idle
// auto-lock at the nanosecond, and the command envelope around it.

#include <gtest/gtest.h>

#include <atomic>

#include "data_fixture.hpp"
#include "dispatch/gate.hpp"
#include "test_app.hpp"
#include "vx/db/clinic/org_keys.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using namespace std::chrono_literals;

// Locked still has a signed-in user and differs from Active only by the flag, as sign_in sets it.
enum class Session { None, Active, Locked };
// Closed has no database at all, only a key problem. The other three open a real store, without an
// organisation, with its recovery unconfirmed, or complete.
enum class Store { Closed, NoOrganisation, RecoveryPending, SetupComplete };

// A clock the test moves by hand.
struct HandClock {
  // Shared, so the copy held by the monotonic closure in an AppState sees each advance made here.
  // It starts at 1,000 seconds, not at zero.
  std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(1'000'000'000'000);
  StateClocks clocks() const {
    return StateClocks{.wall_ms = [] { return std::int64_t{1'700'000'000'000}; },
                       .monotonic = [ns = ns] { return MonoTime(std::chrono::nanoseconds(ns->load())); }};
  }
  MonoTime now() const { return MonoTime(std::chrono::nanoseconds(ns->load())); }
  void advance(std::chrono::nanoseconds d) { ns->fetch_add(d.count()); }
};

vx::db::User owner() {
  vx::db::User u;
  u.id = "u-1";
  u.username = "owner";
  u.display_name_ar = "المالك";
  u.is_owner = true;
  return u;
}

class GateTest : public ::testing::Test {
 protected:
  std::unique_ptr<AppState> state_for(Store store) {
    auto state = std::make_unique<AppState>(folder_.data(), kTestVersion, clock_.clocks());
    if (store == Store::Closed) {
      // These two values come back in the text of the "unavailable" error that the order test
      // compares.
      set_keystore_state(*state, NeedsRecoveryCode{"keyMismatch", false});
      return state;
    }
    // Each call gets a numbered folder of its own, so a test that asks for several states never
    // reopens an earlier store.
    const fs::path db_path = folder_.data() / ("store-" + std::to_string(++stores_)) / "dental.db";
    make_store(db_path, db_path.parent_path() / "db.key", "gate", store != Store::NoOrganisation);
    auto read = vx::db::read_db_key_file(db_path.parent_path() / "db.key");
    auto key = std::get<vx::db::KeyLoaded>(std::move(*read)).key;
    auto db = vx::db::open_database(db_path.string(), key.span(), kTestVersion);
    EXPECT_TRUE(db);
    if (store == Store::RecoveryPending) {
      auto w = (*db)->lock_writer();
      // Clearing the confirmation turns a complete setup into a pending one. The writer goes out
      // of scope with this block, before the database is moved into the state.
      EXPECT_TRUE(w->exec("UPDATE org_keys SET recovery_confirmed_at = NULL"));
    }
    state->db.set(std::move(*db));
    return state;
  }

  void sign_in(AppState& state, Session session) {
    if (session == Session::None) return;
    // The session is changed under the same mutex the tests use for their other direct access to
    // it.
    std::lock_guard lock(state.session_mutex);
    state.session.user = owner();
    // Taken from the hand clock, so idle time starts at exactly zero and the limits can be tested
    // to the nanosecond.
    state.session.last_activity = clock_.now();
    state.session.locked = session == Session::Locked;
  }

  DataFolder folder_;
  HandClock clock_;
  int stores_ = 0;
};

TEST_F(GateTest, AnswersInTheFixedOrderSessionThenStoreThenSetup) {
  struct Case {
    Session session;
    Store store;
    std::string code;  // empty: through
  };
  // Where several checks would fail, the code shows which comes first: Locked with RecoveryPending
  // answers "locked", not "setup_required", and Active with Closed answers "unavailable" because
  // setup cannot be judged without a store.
  const std::vector<Case> cases = {
      {Session::None, Store::Closed, "not_authenticated"},
      {Session::None, Store::SetupComplete, "not_authenticated"},
      {Session::Locked, Store::Closed, "locked"},
      {Session::Locked, Store::SetupComplete, "locked"},
      {Session::Locked, Store::RecoveryPending, "locked"},
      {Session::Active, Store::Closed, "unavailable"},
      {Session::Active, Store::NoOrganisation, "setup_required"},
      {Session::Active, Store::RecoveryPending, "setup_required"},
      {Session::Active, Store::SetupComplete, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "session " << int(c.session) << " store " << int(c.store));
    auto state = state_for(c.store);
    sign_in(*state, c.session);
    auto user = require_session(*state);
    if (c.code.empty()) {
      ASSERT_TRUE(user);
      EXPECT_EQ(*user, owner());
      continue;
    }
    ASSERT_FALSE(user);
    EXPECT_EQ(app_error_code(user.error()), c.code);
    if (c.code == "unavailable") {
      EXPECT_EQ(app_error_display(user.error()),
                R"(database unavailable: NeedsRecoveryCode { reason: "keyMismatch", has_recovery_file: false })");
    }
  }
}

TEST_F(GateTest, LocksOneNanosecondAfterTheAutoLockAndStaysLocked) {
  auto state = state_for(Store::Closed);
  sign_in(*state, Session::Active);
  // sign_in does not set auto_lock, so the 15 minutes are the session's default; changing that
  // default changes this test and the next.
  clock_.advance(15min);
  // Exactly the limit still passes the session check (the closed store answers).
  EXPECT_EQ(app_error_code(require_session(*state).error()), "unavailable");
  clock_.advance(1ns);
  EXPECT_EQ(app_error_code(require_session(*state).error()), "locked");
  {
    std::lock_guard lock(state->session_mutex);
    EXPECT_TRUE(state->session.locked);
    // A later activity does not unlock; only an unlock does.
    state->session.last_activity = clock_.now();
  }
  // Idle time is now zero, so this refusal can only come from the locked flag that the earlier
  // check stored.
  EXPECT_EQ(app_error_code(require_session(*state).error()), "locked");
}

TEST_F(GateTest, CommandsDoNotCountAsActivity) {
  auto state = state_for(Store::SetupComplete);
  sign_in(*state, Session::Active);
  // A command every minute keeps nothing alive: the limit counts from sign-in.
  for (int minute = 1; minute <= 15; ++minute) {
    clock_.advance(1min);
    EXPECT_TRUE(require_session(*state)) << "minute " << minute;
  }
  // The loop ended at exactly 15 minutes, which still passes. Had any of its checks renewed the
  // activity, one more nanosecond would not lock.
  clock_.advance(1ns);
  EXPECT_EQ(app_error_code(require_session(*state).error()), "locked");
}

TEST(CheckSessionIdle, CopiesTheUserAndNeverMovesTheLastActivity) {
  std::mutex mutex;
  SessionState session;
  const MonoTime start(std::chrono::seconds(100));
  session.user = owner();
  session.last_activity = start;
  session.auto_lock = std::chrono::seconds(60);
  // With a limit of 60 seconds, the last round stands exactly on it and passes; 61 seconds after
  // the unchanged start, the session locks.
  for (int i = 1; i <= 60; ++i) {
    auto user = check_session_idle(mutex, session, start + std::chrono::seconds(i));
    ASSERT_TRUE(user) << i;
    EXPECT_EQ(*user, owner());
  }
  EXPECT_EQ(session.last_activity, start);
  EXPECT_EQ(app_error_code(check_session_idle(mutex, session, start + 61s).error()), "locked");
  // A clock reading before the last activity counts as no time passed.
  SessionState early;
  early.user = owner();
  early.last_activity = start;
  // The difference is minus one hour. Taken as an unsigned amount it would be huge and lock the
  // session at once.
  EXPECT_TRUE(check_session_idle(mutex, early, start - 1h));
}

TEST_F(GateTest, TheEnvelopeRunsTheWorkOnlyBehindTheGate) {
  auto app = make_app();
  ASSERT_TRUE(app);
  // Held by both the test and the app, so the sign_in further down changes the very state that
  // answer_gated consults.
  std::shared_ptr<AppState> state = state_for(Store::SetupComplete);
  app->manage(state);

  std::atomic<int> runs{0};
  auto work = [&runs](Gated& g) -> std::expected<nlohmann::json, AppError> {
    ++runs;
    return nlohmann::json{{"user", g.user.username}, {"device", g.db.device_id().size()}};
  };
  CaughtReply refused;
  answer_gated(*app, refused.reply(), work);
  ReplyBody body = refused.get();
  EXPECT_EQ(body.kind, ReplyBody::Kind::Failure);
  EXPECT_EQ(body.body, R"({"code":"not_authenticated","message":"not authenticated"})");
  // The reply has already been received, so the work would have been counted by now had it run.
  EXPECT_EQ(runs, 0);

  sign_in(*state, Session::Active);
  CaughtReply through;
  answer_gated(*app, through.reply(), work);
  body = through.get();
  EXPECT_EQ(body.kind, ReplyBody::Kind::Value);
  // The 36 is the length of the device id, not the id itself, which keeps the expected text fixed.
  EXPECT_EQ(body.body, R"({"device":36,"user":"owner"})");
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace vx::app
