#pragma once
// Commands through the dispatcher in this process: a new store of this device,
// the application state with a clock the test moves by hand, the data-change
// notifier wired to the application's events, and a dispatcher over the
// table a test file chooses. Shared by every command test that needs no
// real transport.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "commands/groups.hpp"
#include "state/data_changes.hpp"
#include "data_fixture.hpp"
#include "dispatch/dispatcher.hpp"
#include "state/session.hpp"
#include "test_app.hpp"
#include "vx/core/ids.hpp"
#include "store/remote_change.hpp"
#include "vx/db/store/recovery_file.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app::testing {

// Wall time stands still at `wall`; the monotonic clock moves only by advance().
struct HandClock {
  std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(0);
  std::shared_ptr<std::atomic<std::int64_t>> wall = std::make_shared<std::atomic<std::int64_t>>(1'700'000'000'000);
  StateClocks clocks() const {
    using namespace std::chrono_literals;
    return StateClocks{.wall_ms = [wall = wall] { return wall->load(); },
                       .monotonic = [ns = ns] { return MonoTime(1000s + std::chrono::nanoseconds(ns->load())); }};
  }
  void advance(std::chrono::nanoseconds d) { ns->fetch_add(d.count()); }
  void set_wall_ms(std::int64_t ms) { wall->store(ms); }
};

// One call's answer: the value on success; otherwise `code` and `message` of
// the error reply, or code "bridge" with the refusal text in `message`.
struct CommandAnswer {
  std::optional<nlohmann::json> value;
  std::string code;
  std::string message;
  std::string raw;  // the reply text as sent
};

// The setup owner and clinic the command tests start from. The owner prefers
// Arabic on a computer set up in English: signed in, the interface speaks
// Arabic to her, and so do the native dialogs.
inline nlohmann::json fixture_owner_input(const std::string& pin = "2580") {
  return {{"username", " Sara "}, {"displayNameAr", "سارة"}, {"displayNameEn", "Dr Sara"},
          {"secretKind", "pin"},  {"secret", pin},          {"preferredLanguage", "ar"}};
}

inline nlohmann::json fixture_setup_input() {
  return {{"orgNameAr", nullptr},
          {"orgNameEn", "Nile Dental"},
          {"deviceName", "  Front desk  "},
          {"language", "en"},
          {"timezone", "Africa/Cairo"},
          {"toothNumbering", "universal"},
          {"weekStart", 6},
          {"weekendDays", nlohmann::json::array()},
          {"fileNumberStart", 999'999'999},
          {"owner", fixture_owner_input()}};
}

class CommandFixture : public ::testing::Test {
 protected:
  // The commands under test; the setup and sign-in commands are always there.
  virtual std::vector<CommandEntry> commands() { return {}; }

  void SetUp() override {
    app_ = make_app();
    ASSERT_NE(app_, nullptr);
    state_ = std::make_shared<AppState>(folder_.data(), kTestVersion, clock_.clocks());
    make_store(folder_.db_file(), folder_.key_file(), "setup", false);
    auto read = vx::db::read_db_key_file(folder_.key_file());
    ASSERT_TRUE(read && std::holds_alternative<vx::db::KeyLoaded>(*read));
    auto key = std::get<vx::db::KeyLoaded>(std::move(*read)).key;
    auto db = vx::db::open_database(folder_.db_file().string(), key.span(), kTestVersion);
    ASSERT_TRUE(db);
    db_ = db->get();
    init_after_db_open(*state_, std::move(*db), std::move(key));
    app_->manage(state_);
    state_->app_handle->set(*app_);
    events_ = app_->events().subscribe();
    std::vector<CommandEntry> table = setup_commands();
    for (const CommandEntry& e : auth_commands()) table.push_back(e);
    for (const CommandEntry& e : commands()) table.push_back(e);
    dispatcher_ = std::make_unique<Dispatcher>(*app_, std::move(table));
  }

  void TearDown() override {
    if (app_ && events_) app_->events().unsubscribe(events_);
  }

  // `body` is the request text as sent; by default the arguments' own text.
  CommandAnswer call(const std::string& name, nlohmann::json args = nlohmann::json::object(),
                     std::optional<std::string> body = std::nullopt) {
    CaughtReply caught;
    std::string text = body ? *body : args.dump();
    // The bridge hands over parsed text, where 5 is unsigned and -5 signed.
    if (!body) args = nlohmann::json::parse(text);
    Invocation inv{name, std::move(args), Caller{}, caught.reply(), std::move(text)};
    if (!dispatcher_->dispatch(inv)) return {std::nullopt, "<not handled>", "", ""};
    ReplyBody reply = caught.get();
    if (reply.kind == ReplyBody::Kind::Value) return {nlohmann::json::parse(reply.body), "", "", reply.body};
    if (reply.kind == ReplyBody::Kind::Failure) {
      auto failure = nlohmann::json::parse(reply.body);
      return {std::nullopt, failure.value("code", ""), failure.value("message", ""), reply.body};
    }
    return {std::nullopt, "bridge", reply.body, reply.body};
  }

  // Creates the clinic (the owner is then signed in) and gives its recovery code.
  std::string create_clinic(nlohmann::json input = fixture_setup_input()) {
    auto a = call("setup_create_org", {{"input", std::move(input)}});
    EXPECT_TRUE(a.value) << a.code;
    auto sheet = call("recovery_sheet");
    EXPECT_TRUE(sheet.value) << sheet.code;
    return sheet.value ? sheet.value->at("recoveryCode").get<std::string>() : "";
  }

  // A clinic whose setup is finished (sheet skipped), the owner signed in.
  void create_finished_clinic() {
    create_clinic();
    auto skip = call("recovery_skip");
    EXPECT_TRUE(skip.value) << skip.code << " " << skip.message;
  }

  // Runs one statement of `sql` on the writing connection.
  void exec(const std::string& sql) {
    auto c = db_->lock_writer();
    auto st = c->prepare(sql);
    ASSERT_TRUE(st && st->run()) << sql;
  }

  // The first column of the first row of `sql`, "<null>" or "<no row>".
  std::string q(const std::string& sql) {
    auto c = db_->lock_reader();
    auto st = c->prepare(sql);
    if (!st) return "<sql error>";
    auto row = st->step();
    if (!row || !*row) return "<no row>";
    return st->column_is_null(0) ? "<null>" : st->column_text(0);
  }

  void sign_in_as(const vx::db::User& user) { start_session(*state_, clone_user(user), clock_.clocks().monotonic()); }

  // The data-changed topics sent since the last call, one text per event.
  std::vector<std::string> changed_topics(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    std::vector<std::string> out;
    while (auto event = events_->next(out.empty() ? wait : std::chrono::milliseconds(0))) {
      if (event->name == kDataChangedEvent) out.push_back(event->data);
    }
    return out;
  }

  // Runs `sql` as changes brought in by sync would: no local write, no event.
  void apply_as_remote(const std::string& sql) { ASSERT_TRUE(vx::db::testing::apply_as_remote(*db_, sql)); }

  // Inserts a row through the write path as the system; gives its new id.
  std::string insert(const std::string& table, const vx::db::ColumnValues& columns) {
    std::string id = vx::core::new_uuid7_text();
    auto r = vx::db::with_write_tx(*db_, vx::db::Actor{std::nullopt, vx::db::WriteSource::System},
                                   [&](vx::db::WriteTx& tx) { return vx::db::insert_row(tx, table, id, columns); });
    EXPECT_TRUE(r) << (r ? "" : vx::db::db_error_display(r.error()));
    return id;
  }

  DataFolder folder_;
  HandClock clock_;
  std::unique_ptr<App> app_;
  std::shared_ptr<AppState> state_;
  vx::db::Db* db_ = nullptr;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::shared_ptr<EventHub::Subscription> events_;
};

}  // namespace vx::app::testing
