// Sign-in, the login choices, lock and unlock, session touch, log-out and
// leaving the clinic, through the dispatcher on a joined clinic's store with
// real users, and a clock the test moves by hand.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "planted_nodes.hpp"
#include "state/app_state.hpp"
#include "commands/groups.hpp"
#include "data_fixture.hpp"
#include "dispatch/gate.hpp"
#include "state/markers.hpp"
#include "test_app.hpp"
#include "vx/db/clinic/credentials.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using namespace std::chrono_literals;

// Each test on the fixture first calls start, which builds the store, AppState, App and
// Dispatcher, then sends commands through call and reads back a value or an error code. HandClock
// feeds AppState a shared counter, so the failure throttle and the idle lock see the instants a
// test sets, with no sleeping. gated_probe answers with the signed-in username, showing whether a
// session is open and whose it is. failures counts the recorded failures, which sign-in, unlock
// and leaving the clinic share. Where the store is closed, start_session puts a session in place,
// since sign-in cannot succeed.
struct HandClock {
  // The lambda in clocks copies this pointer, not the number, so set also moves the clock of a
  // state built earlier.
  std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(0);
  StateClocks clocks() const {
    return StateClocks{.wall_ms = [] { return std::int64_t{1'700'000'000'000}; },
                       .monotonic = [ns = ns] { return now_of(ns->load()); }};
  }
  static MonoTime now_of(std::int64_t ns) { return MonoTime(1000s + std::chrono::nanoseconds(ns)); }
  MonoTime now() const { return now_of(ns->load()); }
  // The value is an instant counted from the test's start, not a step: 10 s and then 20 s leaves
  // the clock at 20 s.
  void set(std::chrono::nanoseconds since_start) { ns->store(since_start.count()); }
};

// A command behind the ordinary gate.
void gated_probe(App& app, Invocation& call) {
  // The reply is handed to answer_gated, which sends the gate's refusal in place of the lambda's
  // answer when no unlocked session is there.
  answer_gated(app, std::move(call.reply), [](Gated& g) -> std::expected<nlohmann::json, AppError> {
    return nlohmann::json(g.user.username);
  });
}

struct Answer {
  std::optional<nlohmann::json> value;  // set on success
  std::string code;                     // set on failure
};

struct Person {
  std::string id;
  std::string username;
  std::string pin;
  bool owner = false;
};

// write names kZeina as the actor, even for creating her own row, which works because the id is
// fixed here.
const Person kZeina{"0194a000-0000-7000-8000-000000000001", "zeina", "4321", true};
const Person kAmal{"0194a000-0000-7000-8000-000000000002", "amal", "1234", false};
const Person kNour{"0194a000-0000-7000-8000-000000000003", "nour", "2468", false};
const Person kBasma{"0194a000-0000-7000-8000-000000000004", "basma", "1357", false};  // inactive
const Person kDalia{"0194a000-0000-7000-8000-000000000005", "dalia", "9753", false};  // deleted

enum class Store { Open, Closed };

// Enough of a user record for start_session: the id and the username, without reading a store.
vx::db::User amal_record() {
  vx::db::User u;
  u.id = kAmal.id;
  u.username = kAmal.username;
  return u;
}

class AuthTest : public ::testing::Test {
 protected:
  // Builds the App with its state: the joined clinic's store with its users,
  // or a store that could not be opened; `data_dir` replaces the data folder.
  void start(Store store, std::optional<fs::path> data_dir = std::nullopt) {
    app_ = make_app();
    ASSERT_NE(app_, nullptr);
    // data_dir changes the state's folder alone; the store below is still made in folder_, so
    // sign-in works even where a marker cannot be written.
    state_ = std::make_shared<AppState>(data_dir.value_or(folder_.data()), kTestVersion, clock_.clocks());
    if (store == Store::Open) {
      make_store(folder_.db_file(), folder_.key_file(), "auth", true);
      auto read = vx::db::read_db_key_file(folder_.key_file());
      ASSERT_TRUE(read && std::holds_alternative<vx::db::KeyLoaded>(*read));
      auto db = vx::db::open_database(folder_.db_file().string(), std::get<vx::db::KeyLoaded>(*read).key.span(),
                                      kTestVersion);
      ASSERT_TRUE(db);
      // The pointer is borrowed before ownership moves into the state; it stays good while the
      // state holds the database, and is null for a closed store.
      db_ = db->get();
      state_->db.set(std::move(*db));
      for (const Person* p : {&kZeina, &kAmal, &kNour, &kBasma, &kDalia}) add_user(*p);
      update_active(kBasma, false);
      write([&](vx::db::WriteTx& tx) { return vx::db::delete_user(tx, kZeina.id, kDalia.id); });
    } else {
      set_keystore_state(*state_, NeedsRecoveryCode{"keyMissing", false});
    }
    app_->manage(state_);
    std::vector<CommandEntry> table = auth_commands();
    table.push_back({"test_gated_probe", CommandMode::Async, gated_probe});
    dispatcher_ = std::make_unique<Dispatcher>(*app_, std::move(table));
  }

  template <class F>
  void write(F&& work) {
    auto done = vx::db::with_write_tx(*db_, vx::db::Actor{kZeina.id, vx::db::WriteSource::Ui}, work);
    ASSERT_TRUE(done) << vx::db::db_error_display(done.error());
  }

  void add_user(const Person& p) {
    vx::db::NewUser u;
    u.username = p.username;
    u.display_name_en = "Dr " + p.username;
    u.secret = p.pin;
    auto checked = vx::db::validate_new_credentials(std::move(u));
    ASSERT_TRUE(checked);
    write([&](vx::db::WriteTx& tx) { return vx::db::create_user(tx, p.id, *checked, p.owner); });
  }

  void update_active(const Person& p, bool active) {
    vx::db::UserUpdate update;
    update.display_name_en = "Dr " + p.username;
    update.active = active;
    write([&](vx::db::WriteTx& tx) { return vx::db::update_user(tx, p.id, update); });
  }

  // A reply that is neither value nor failure becomes a code starting with "bridge:", which the
  // tests match by its first seven characters.
  static Answer answer_of(ReplyBody body) {
    if (body.kind == ReplyBody::Kind::Value) return {nlohmann::json::parse(body.body), ""};
    if (body.kind == ReplyBody::Kind::Failure) return {std::nullopt, nlohmann::json::parse(body.body).value("code", "")};
    return {std::nullopt, "bridge: " + body.body};
  }

  Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    CaughtReply caught;
    Invocation inv{name, std::move(args), Caller{}, caught.reply()};
    // No handler means no reply will come, so caught.get is not called.
    if (!dispatcher_->dispatch(inv)) return {std::nullopt, "<not handled>"};
    return answer_of(caught.get());
  }

  Answer login(const std::string& username, const std::string& secret) {
    return call("auth_login", {{"username", username}, {"secret", secret}});
  }
  Answer unlock(const std::string& secret) { return call("auth_unlock", {{"secret", secret}}); }

  std::size_t failures() {
    // The commands use the same session, so the list is read under its mutex.
    std::lock_guard lock(state_->session_mutex);
    return state_->session.failed_attempts.size();
  }

  // Members are destroyed from the last up, so the dispatcher goes before the App it refers to,
  // and the folder goes last.
  DataFolder folder_;
  HandClock clock_;
  std::unique_ptr<App> app_;
  std::shared_ptr<AppState> state_;
  vx::db::Db* db_ = nullptr;
  std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(AuthTest, SignInStartsTheSessionUnderTheStoredName) {
  start(Store::Open);
  // The limit is set before sign-in, and the answer reports 240 in place of the usual 15 minutes.
  set_session_auto_lock(*state_, 240min);
  // Spaces are trimmed and case is ignored, so this finds amal.
  auto a = login("  AMAL ", kAmal.pin);
  ASSERT_TRUE(a.value) << a.code;
  EXPECT_EQ(a.value->at("locked"), false);
  EXPECT_EQ(a.value->at("autoLockMinutes"), 240);
  EXPECT_EQ(a.value->at("user").at("id"), kAmal.id);
  EXPECT_EQ(a.value->at("user").at("username"), "amal");
  EXPECT_EQ(a.value->at("user").at("secretKind"), "pin");
  EXPECT_EQ(call("test_gated_probe").value, nlohmann::json("amal"));
}

TEST_F(AuthTest, EveryRefusedNameOrSecretIsBadCredentialsAndCountsOnce) {
  start(Store::Open);
  const struct {
    const char* what;
    std::string username, secret;
  } cases[] = {
      {"wrong PIN", "amal", "0000"},
      {"unknown name", "nobody", "1234"},
      {"inactive user", "basma", kBasma.pin},
      {"deleted user", "dalia", kDalia.pin},
  };
  // The inactive and deleted users give their right PINs, so it is the state of the account that
  // refuses them, under the same code as a wrong PIN.
  std::size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(login(c.username, c.secret).code, "bad_credentials");
    EXPECT_EQ(failures(), ++expected);
  }
  EXPECT_EQ(call("test_gated_probe").code, "not_authenticated");
  // Arguments the dispatcher refuses never reach the throttle.
  EXPECT_EQ(call("auth_login", {{"username", "amal"}}).code.substr(0, 7), "bridge:");
  EXPECT_EQ(call("auth_login", {{"username", "amal"}, {"secret", 1234}}).code.substr(0, 7), "bridge:");
  EXPECT_EQ(failures(), expected);
}

TEST_F(AuthTest, FiveFailuresCloseSignInForThirtySecondsAfterTheNewest) {
  start(Store::Open);
  for (auto t : {0s, 10s, 20s, 30s, 40s}) {
    clock_.set(t);
    EXPECT_EQ(login("amal", "0000").code, "bad_credentials");
  }
  // The newest failure is at 40 s, so sign-in opens again at 40 + 30 = 70 s: 69 s is refused, 70 s
  // is let in. Counting from the first would have opened it at 30 s.
  clock_.set(69s);
  EXPECT_EQ(login("amal", kAmal.pin).code, "too_many_attempts");
  EXPECT_EQ(failures(), 5u);  // a refusal records nothing
  clock_.set(70s);
  EXPECT_TRUE(login("amal", kAmal.pin).value);
  EXPECT_EQ(failures(), 0u);
}

TEST_F(AuthTest, UnlockSignInAndLogOutShareOneFailureList) {
  start(Store::Open);
  ASSERT_TRUE(login("amal", kAmal.pin).value);
  EXPECT_EQ(call("auth_lock").value, nlohmann::json(nullptr));
  for (auto t : {0s, 10s, 20s}) {
    clock_.set(t);
    EXPECT_EQ(unlock("0000").code, "bad_credentials");
  }
  EXPECT_EQ(call("auth_logout").value, nlohmann::json(nullptr));
  EXPECT_EQ(failures(), 3u);  // log-out keeps them
  // Three failed unlocks as amal and two failed sign-ins as nour make five, so the list is shared
  // between users as well as between commands.
  for (auto t : {30s, 40s}) {
    clock_.set(t);
    EXPECT_EQ(login("nour", "0000").code, "bad_credentials");
  }
  clock_.set(69s);
  EXPECT_EQ(login("nour", kNour.pin).code, "too_many_attempts");
  clock_.set(70s);
  ASSERT_TRUE(login("nour", kNour.pin).value);
  // The throttle refuses an unlock as well, even with the right secret.
  call("auth_lock");
  for (auto t : {71s, 72s, 73s, 74s, 75s}) {
    clock_.set(t);
    EXPECT_EQ(unlock("0000").code, "bad_credentials");
  }
  // The fifth new failure came at 75 s, so this is refused until 75 + 30 = 105 s.
  EXPECT_EQ(unlock(kNour.pin).code, "too_many_attempts");
  clock_.set(105s);
  auto ok = unlock(kNour.pin);
  ASSERT_TRUE(ok.value) << ok.code;
  EXPECT_EQ(ok.value->at("locked"), false);
  EXPECT_EQ(failures(), 0u);
}

TEST_F(AuthTest, SimultaneousWrongPinsGetAtMostFiveVerifications) {
  start(Store::Open);
  constexpr int kAttempts = 20;
  std::vector<CaughtReply> replies(kAttempts);
  // All attempts are sent before a reply is read, so that they can overlap.
  for (auto& r : replies) {
    Invocation inv{"auth_login", nlohmann::json{{"username", "amal"}, {"secret", "0000"}}, Caller{}, r.reply()};
    ASSERT_TRUE(dispatcher_->dispatch(inv));
  }
  int bad = 0, refused = 0;
  for (auto& r : replies) {
    const std::string code = answer_of(r.get()).code;
    bad += code == "bad_credentials";
    refused += code == "too_many_attempts";
  }
  // Were an attempt counted only after its secret had been checked, more than five could pass the
  // throttle together.
  EXPECT_EQ(bad, 5);
  EXPECT_EQ(refused, kAttempts - 5);
  EXPECT_EQ(failures(), 5u);
}

TEST_F(AuthTest, IdleSessionLocksOneMillisecondPastTheLimitAndUnlocksWithTheSecret) {
  start(Store::Open);
  ASSERT_TRUE(login("amal", kAmal.pin).value);
  clock_.set(15min);
  EXPECT_EQ(call("test_gated_probe").value, nlohmann::json("amal"));  // exactly the limit
  // The probe answered at 15 minutes did not count as activity, or the session would still be open
  // one millisecond later.
  clock_.set(15min + 1ms);
  EXPECT_EQ(call("test_gated_probe").code, "locked");
  EXPECT_EQ(call("session_touch").code, "locked");
  {
    std::lock_guard lock(state_->session_mutex);
    EXPECT_EQ(state_->session.last_activity, HandClock::now_of(0));  // the touch did not move it
  }
  EXPECT_EQ(unlock("0000").code, "bad_credentials");
  auto ok = unlock(kAmal.pin);
  ASSERT_TRUE(ok.value) << ok.code;
  EXPECT_EQ(ok.value->at("locked"), false);
  EXPECT_EQ(ok.value->at("user").at("username"), "amal");
  // Unlocking starts the idle time anew; without that the clock, still past the old limit, would
  // lock the session at once.
  EXPECT_EQ(call("test_gated_probe").value, nlohmann::json("amal"));
}

TEST_F(AuthTest, TouchKeepsTheSessionAlive) {
  start(Store::Closed);  // the touch needs no store
  EXPECT_EQ(call("session_touch").code, "not_authenticated");
  start_session(*state_, amal_record(), clock_.now());
  // Each touch begins a new 15 minutes, which is why 20 and 30 minutes still pass.
  for (auto t : {10min, 20min, 30min}) {
    clock_.set(t);
    EXPECT_EQ(call("session_touch").value, nlohmann::json(nullptr)) << t.count();
  }
  // The last touch was at 30 minutes, so 45 is the last open instant; a single nanosecond more
  // locks, as the limit itself still counts as open.
  clock_.set(45min);
  EXPECT_FALSE(session_status(*state_)->locked);
  clock_.set(45min + 1ns);
  EXPECT_TRUE(session_status(*state_)->locked);
}

TEST_F(AuthTest, LockNeedsNobodyAndLocksTheGate) {
  start(Store::Open);
  // With nobody signed in, lock answers null and creates no session. The unlock that follows is
  // refused for want of a session and counts no failure.
  EXPECT_EQ(call("auth_lock").value, nlohmann::json(nullptr));
  EXPECT_FALSE(session_status(*state_));
  EXPECT_EQ(unlock(kAmal.pin).code, "not_authenticated");
  EXPECT_EQ(failures(), 0u);
  ASSERT_TRUE(login("amal", kAmal.pin).value);
  EXPECT_EQ(call("auth_lock").value, nlohmann::json(nullptr));
  EXPECT_EQ(call("auth_lock").value, nlohmann::json(nullptr));
  EXPECT_EQ(call("test_gated_probe").code, "locked");
  EXPECT_EQ(call("session_touch").code, "locked");
  EXPECT_TRUE(session_status(*state_)->locked);
  // Unlock cannot switch the user: only the signed-in one's secret counts.
  EXPECT_EQ(unlock(kNour.pin).code, "bad_credentials");
  EXPECT_TRUE(unlock(kAmal.pin).value);
  // Unlocking an unlocked session with the right secret empties the list too.
  EXPECT_EQ(unlock("0000").code, "bad_credentials");
  EXPECT_TRUE(unlock(kAmal.pin).value);
  EXPECT_EQ(failures(), 0u);
}

TEST_F(AuthTest, AUserDeactivatedWhileLockedCannotUnlock) {
  start(Store::Open);
  ASSERT_TRUE(login("nour", kNour.pin).value);
  call("auth_lock");
  update_active(kNour, false);
  // The PIN is right, but unlock looks at the account as it stands in the store now, not as it was
  // at sign-in.
  EXPECT_EQ(unlock(kNour.pin).code, "bad_credentials");
  EXPECT_EQ(failures(), 1u);
  EXPECT_EQ(call("auth_logout").value, nlohmann::json(nullptr));
  EXPECT_EQ(call("test_gated_probe").code, "not_authenticated");
}

TEST_F(AuthTest, SignInReplacesAnotherOrALockedSession) {
  start(Store::Open);
  ASSERT_TRUE(login("amal", kAmal.pin).value);
  call("auth_lock");
  auto a = login("zeina", kZeina.pin);
  ASSERT_TRUE(a.value);
  EXPECT_EQ(a.value->at("locked"), false);
  EXPECT_EQ(a.value->at("user").at("isOwner"), true);
  EXPECT_EQ(call("test_gated_probe").value, nlohmann::json("zeina"));
}

TEST_F(AuthTest, ChoicesListActiveOwnersFirstThenByName) {
  start(Store::Open);
  // The owner leads although zeina sorts last by name; the inactive and the deleted user are left
  // out.
  auto a = call("auth_login_choices");
  ASSERT_TRUE(a.value) << a.code;
  EXPECT_EQ(*a.value, nlohmann::json::parse(R"([
    {"username":"zeina","displayNameAr":null,"displayNameEn":"Dr zeina"},
    {"username":"amal","displayNameAr":null,"displayNameEn":"Dr amal"},
    {"username":"nour","displayNameAr":null,"displayNameEn":"Dr nour"}])"));
  for (const Person* p : {&kAmal, &kNour}) update_active(*p, false);
  EXPECT_EQ(call("auth_login_choices").value->size(), 1u);  // the last owner stays active
}

TEST(AuthChoices, ADeviceWithoutAClinicHasNoChoices) {
  DataFolder folder;
  make_store(folder.db_file(), folder.key_file(), "alone", false);
  auto read = vx::db::read_db_key_file(folder.key_file());
  auto db = vx::db::open_database(folder.db_file().string(), std::get<vx::db::KeyLoaded>(*read).key.span(),
                                  kTestVersion);
  ASSERT_TRUE(db);
  auto app = make_app();
  auto state = std::make_shared<AppState>(folder.data(), kTestVersion);
  state->db.set(std::move(*db));
  app->manage(state);
  Dispatcher dispatcher(*app, auth_commands());
  CaughtReply caught;
  Invocation inv{"auth_login_choices", nlohmann::json::object(), Caller{}, caught.reply()};
  ASSERT_TRUE(dispatcher.dispatch(inv));
  // The command needs no session, and answers an empty list, not an error, when no clinic is
  // joined.
  EXPECT_EQ(caught.get().body, "[]");
}

TEST_F(AuthTest, AClosedStoreAnswersUnavailableAndCountsNothing) {
  start(Store::Closed);
  EXPECT_EQ(login("amal", kAmal.pin).code, "unavailable");
  EXPECT_EQ(call("auth_login_choices").code, "unavailable");
  // Sign-in fails here, so the session is put in place by hand; otherwise unlock would answer
  // not_authenticated and not show the closed store.
  start_session(*state_, amal_record(), clock_.now());
  EXPECT_EQ(unlock(kAmal.pin).code, "unavailable");
  EXPECT_EQ(failures(), 0u);
  // Ten more tries are all tried: nothing was recorded.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(login("amal", kAmal.pin).code, "unavailable");
}

TEST_F(AuthTest, LogOutEndsEvenALockedSession) {
  start(Store::Open);
  EXPECT_EQ(call("auth_logout").value, nlohmann::json(nullptr));  // nobody: nothing changes
  ASSERT_TRUE(login("amal", kAmal.pin).value);
  call("auth_lock");
  EXPECT_EQ(call("auth_logout").value, nlohmann::json(nullptr));
  EXPECT_EQ(call("test_gated_probe").code, "not_authenticated");
  EXPECT_EQ(call("session_touch").code, "not_authenticated");
  EXPECT_FALSE(session_status(*state_));
}

nlohmann::json owner_proof(const Person& p, const std::string& secret) { return {{"username", p.username}, {"secret", secret}}; }

TEST_F(AuthTest, LeavingTheClinicWithoutAnOwnersProofChangesNothing) {
  start(Store::Open);
  ASSERT_TRUE(login("amal", kAmal.pin).value);
  const struct {
    const char* what;
    nlohmann::json args;
    const char* code;
    // This is the running total after each case. It goes 0, 0, 1, 2, 2, 2: a missing name or
    // secret is not counted, nor is a right PIN from someone who is no owner.
    std::size_t failures_after;
  } cases[] = {
      {"no proof at all", nlohmann::json::object(), "bad_credentials", 0},
      {"a name without a secret", {{"username", "zeina"}}, "bad_credentials", 0},
      {"the owner's wrong PIN", owner_proof(kZeina, "0000"), "bad_credentials", 1},
      {"an unknown name", owner_proof({"", "nobody", ""}, "4321"), "bad_credentials", 2},
      {"the right PIN of someone who is no owner", owner_proof(kAmal, kAmal.pin), "owner_only", 2},
      {"no name while a non-owner is signed in", {{"secret", kAmal.pin}}, "owner_only", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call("auth_sign_out_clinic", c.args).code, c.code);
    EXPECT_EQ(failures(), c.failures_after);
  }
  EXPECT_FALSE(fs::exists(folder_.data() / kSignOutMarker));
  EXPECT_EQ(call("test_gated_probe").value, nlohmann::json("amal"));  // still signed in
  EXPECT_EQ(call("auth_sign_out_clinic", {{"secret", 4321}}).code.substr(0, 7), "bridge:");
  call("auth_logout");
  // With no name given, the signed-in user is the one checked, so the owner's right PIN is of no
  // use once nobody is signed in.
  EXPECT_EQ(call("auth_sign_out_clinic", {{"secret", kZeina.pin}}).code, "not_authenticated");
}

TEST_F(AuthTest, WrongOwnerSecretsWhenLeavingCountWithSignInFailures) {
  start(Store::Open);
  for (auto t : {0s, 10s, 20s}) {
    clock_.set(t);
    EXPECT_EQ(login("amal", "0000").code, "bad_credentials");
  }
  // The three failures above and these two make five, and the newest at 40 s holds both commands
  // shut until 70 s.
  for (auto t : {30s, 40s}) {
    clock_.set(t);
    EXPECT_EQ(call("auth_sign_out_clinic", owner_proof(kZeina, "0000")).code, "bad_credentials");
  }
  clock_.set(69s);
  EXPECT_EQ(call("auth_sign_out_clinic", owner_proof(kZeina, kZeina.pin)).code, "too_many_attempts");
  EXPECT_EQ(login("zeina", kZeina.pin).code, "too_many_attempts");
  EXPECT_FALSE(fs::exists(folder_.data() / kSignOutMarker));
  clock_.set(70s);
  EXPECT_EQ(call("auth_sign_out_clinic", owner_proof(kZeina, kZeina.pin)).value, nlohmann::json(nullptr));
}

TEST_F(AuthTest, LeavingTheClinicSignsOutAndLeavesOneMarker) {
  start(Store::Open);
  ASSERT_TRUE(login("amal", kAmal.pin).value);
  // The proof comes from an owner other than the signed-in user, whose session ends all the same.
  EXPECT_EQ(call("auth_sign_out_clinic", owner_proof(kZeina, kZeina.pin)).value, nlohmann::json(nullptr));
  EXPECT_EQ(call("test_gated_probe").code, "not_authenticated");
  // The signed-in owner needs no name, only the secret.
  ASSERT_TRUE(login("zeina", kZeina.pin).value);
  // The escapes are the Arabic-Indic digits 4, 3, 2, 1, which are taken as the PIN 4321. The
  // marker from the first sign-out is still there and does not get in the way.
  EXPECT_EQ(call("auth_sign_out_clinic", {{"secret", "\u0664\u0663\u0662\u0661"}}).value, nlohmann::json(nullptr));
  EXPECT_EQ(read_file(folder_.data() / kSignOutMarker), "1");
  // The store stays open until the restart.
  EXPECT_TRUE(login("amal", kAmal.pin).value);

  // The next start sets the clinic aside.
  apply_start_markers(folder_.data(), [] { return std::int64_t{1'700'000'123'456}; });
  EXPECT_FALSE(fs::exists(folder_.data() / kSignOutMarker));
  EXPECT_FALSE(fs::exists(folder_.data() / "db"));
  EXPECT_FALSE(fs::exists(folder_.data() / "keys"));
  // The folder's name ends in the time handed to apply_start_markers, and db and keys have moved
  // into it together.
  EXPECT_EQ(names_in(folder_.data() / "signed-out-1700000123456"), (std::vector<std::string>{"db", "keys"}));
}

TEST_F(AuthTest, AMarkerThatCannotBeWrittenIsInternalWithTheUserSignedOut) {
  // The state's folder lies under one that was not created, so the marker cannot be written, while
  // the store in folder_ still lets the user sign in.
  start(Store::Open, folder_.root() / "missing" / "Quillora");
  ASSERT_TRUE(login("amal", kAmal.pin).value);
  EXPECT_EQ(call("auth_sign_out_clinic", owner_proof(kZeina, kZeina.pin)).code, "internal");
  EXPECT_FALSE(session_status(*state_));
}

// A node that is no file at the marker's name is refused at once, never
// written through (a FIFO would hold the command until a reader came), and
// stays as it was; the screen words the refusal. The next start sets the node
// aside without leaving the clinic, and signing out works after it.
TEST_F(AuthTest, WhatIsNoFileAtTheMarkersNameIsRefusedUntilTheNextStartSetsItAside) {
  start(Store::Open);
  // A planted node may lead to this file, so its text shows at the end whether anything was
  // written through.
  const fs::path victim = folder_.root() / "victim";
  std::ofstream(victim) << "keep";
  // Each start gets a time one higher than the last, so that names made from it differ between
  // rounds.
  std::int64_t now = 1'700'000'000'000;
  for (const auto kind : vx::platform::testing::kPlantedKinds) {
    SCOPED_TRACE(vx::platform::testing::node_kind_name(kind));
    const fs::path marker = folder_.data() / kSignOutMarker;
    ASSERT_TRUE(vx::platform::testing::plant_node(kind, marker, victim));
    ASSERT_TRUE(login("amal", kAmal.pin).value);
    EXPECT_EQ(call("auth_sign_out_clinic", owner_proof(kZeina, kZeina.pin)).code, "sign_out_failed");
    EXPECT_FALSE(session_status(*state_));
    // symlink_status looks at the node itself, so a link is not mistaken for what it points to.
    EXPECT_EQ(fs::symlink_status(marker).type(), vx::platform::testing::node_file_type(kind));

    apply_start_markers(folder_.data(), [&now] { return ++now; });
    EXPECT_TRUE(fs::exists(folder_.data() / "db" / "dental.db"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(marker)));
    EXPECT_EQ(call("auth_sign_out_clinic", owner_proof(kZeina, kZeina.pin)).value, nlohmann::json(nullptr));
    EXPECT_EQ(read_file(marker), "1");
    // Left in place, the marker would hold the name at which the next round plants its node.
    fs::remove(marker);
  }
  EXPECT_EQ(read_file(victim), "keep");
}

}  // namespace
}  // namespace vx::app
