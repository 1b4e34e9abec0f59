// The doctors' commands while the store is not open: the two that need no
// store answer from the service; an add reaches the service and then fails.

#include <gtest/gtest.h>

#include "cloud_fixture.hpp"
#include "commands/groups.hpp"
#include "state/app_state.hpp"
#include "state/session.hpp"
#include "temp_dir.hpp"
#include "test_app.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using nlohmann::json;

// The state is built by hand with a signed-in owner and no database, and one dispatcher takes all
// the calls. The list is read before and after the add, because the add's failure alone would not
// show whether the service had already made the account.
TEST(DoctorsClosedStore, ListAndNewPasswordAnswerAndAnAddIsUnavailableAfterTheService) {
  vx::cloud::testing::TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  ASSERT_TRUE(cloud.add_account("owner@clinic.test", "owner pass", "org-1"));
  ASSERT_TRUE(cloud.enrol(cloud.signer, "org-1"));
  // This seeded doctor is the single entry of the first list, and its id is the one whose password
  // is set below.
  ASSERT_FALSE(cloud.seed_doctor("org-1", "amal@clinic.test").empty());
  TempDir folder;
  auto app = make_app();
  ASSERT_NE(app, nullptr);
  auto state = std::make_shared<AppState>(folder.path(), "1.0.0-test");
  state->cloud = cloud.client;
  vx::db::User owner;
  owner.id = "owner-1";
  owner.username = "owner";
  owner.is_owner = true;
  // There is no store to log in against, so the session is started directly for a user marked as
  // owner.
  start_session(*state, owner, state->clocks.monotonic());
  app->manage(state);
  Dispatcher dispatcher(*app, doctors_commands());
  // The precondition of the whole test: no database is open.
  ASSERT_EQ(state->db.get(), nullptr);

  auto call = [&](const std::string& name, json args) {
    CaughtReply caught;
    // Every call carries the owner's sign-in, the status call included.
    args["email"] = "owner@clinic.test";
    args["password"] = "owner pass";
    std::string text = args.dump();
    Invocation inv{name, json::parse(text), Caller{}, caught.reply(), text};
    EXPECT_TRUE(dispatcher.dispatch(inv));
    ReplyBody reply = caught.get();
    // Parsing without exceptions turns a malformed reply into a discarded value, so that the
    // checks fail instead of the test throwing.
    return std::pair{reply.kind, json::parse(reply.body, nullptr, false)};
  };
  auto [list_kind, list] = call("doctor_accounts_list", json::object());
  ASSERT_EQ(list_kind, ReplyBody::Kind::Value) << list.dump();
  ASSERT_EQ(list["doctors"].size(), 1u);
  const std::string id = list["doctors"][0]["user_id"];
  auto [password_kind, password] = call("doctor_set_password", {{"userId", id}, {"doctorPassword", "0123456789"}});
  EXPECT_EQ(password_kind, ReplyBody::Kind::Value) << password.dump();
  auto [add_kind, add] = call("doctor_add", {{"doctorEmail", "omar@clinic.test"}, {"doctorPassword", "0123456789"}});
  EXPECT_EQ(add_kind, ReplyBody::Kind::Failure);
  EXPECT_EQ(add["code"], "unavailable");
  // The account was made all the same.
  auto [after_kind, after] = call("doctor_accounts_list", json::object());
  // The seeded doctor and the one whose add answered "unavailable".
  EXPECT_EQ(after["doctors"].size(), 2u) << after.dump();
  auto [status_kind, status] = call("doctors_status", json::object());
  EXPECT_EQ(status["code"], "unavailable");
}

}  // namespace
}  // namespace vx::app
