// The doctors' commands through the real program and the running cloud (the
// stand-in or the service): what the service receives for each account and page
// request, what the device keeps (the page switch, the digest it publishes),
// the owner gate, a program without a cloud service, and clean logs.

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <thread>

#include "cloud_fixture.hpp"
#include "enrolled_device.hpp"
#include "program_logs.hpp"
#include "running_program.hpp"
#include "store_beside.hpp"
#include "sync_runs.hpp"
#include "temp_dir.hpp"
#include "vx/core/hex.hpp"

namespace vx::app::testing {
namespace {

constexpr const char* kEmail = "owner@clinic.test";
// The space at the end is deliberate. A step below signs in with the same words without it and
// must be refused, which would not happen if the password were trimmed on the way.
constexpr const char* kPassword = "pass word ";
constexpr const char* kPageUrl = "https://doctors.quillora.app";

std::string sha256_text(const std::string& text) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return "sha256:" + vx::core::to_hex(digest);
}

// Adds the owner's sign-in to a command's own arguments. It overwrites "email", "password" and
// "totp"; the doctor's fields have other names (doctorEmail, doctorPassword) and are left alone.
Json owner_args(Json more = Json::object(), const std::string& email = kEmail) {
  more["email"] = email;
  more["password"] = kPassword;
  more["totp"] = nullptr;
  return more;
}

// One clinic on its only computer, known to the service, with the owner's account.
class DoctorsProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cloud_.ok());
    {
      // The inner scope ends this program before the store is opened beside it and before a test
      // starts its own program on the same folder.
      Running a(root_.path(), {});
      ASSERT_TRUE(a.ready());
      ASSERT_EQ(a.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status, 200);
      ASSERT_EQ(a.post("recovery_skip").status, 200);
      // A second user who is not the owner, needed for the owner_only checks.
      ASSERT_EQ(a.post("users_create", {{"input", {{"username", "desk"}, {"secretKind", "pin"}, {"secret", "2468"}}}}).status,
                200);
    }
    {
      Beside store(root_.path());
      ASSERT_TRUE(store.open());
      // The clinic's id is made during setup, so it is read from the store. The cloud account must
      // belong to the same id.
      org_ = *vx::db::db_org_id(store.db());
    }
    // The computer is not enrolled here; each test that needs it does so itself, and the last one
    // runs without.
    ASSERT_TRUE(cloud_.add_account(kEmail, kPassword, org_));
  }
  // An environment variable belongs to the whole process and would otherwise reach the next test.
  void TearDown() override { ::unsetenv("QUILLORA_MACHINE_KEY"); }

  // What the stand-in recorded; the service keeps no such record to read.
  Json state() { return cloud_.process.state(); }
  Json actions() { return state()["doctors"]["actions"]; }
  std::int64_t admin_requests() { return state()["requests"].value("doctor-admin", std::int64_t{0}); }
  std::int64_t digest_requests() { return state()["requests"].value("digest-publish", std::int64_t{0}); }

  vx::cloud::testing::TestCloud cloud_;
  TempDir root_;
  std::string org_;
};

TEST_F(DoctorsProcess, AccountsAndThePageThroughTheService) {
  ASSERT_TRUE(enrol(cloud_, root_.path(), org_));
  // This account makes the add of the same e-mail fail in the steps below, and it is the first
  // entry of the list later on.
  ASSERT_FALSE(cloud_.seed_doctor(org_, "taken@clinic.test").empty());
  Running p(root_.path(), standin_env(cloud_.process));
  ASSERT_TRUE(p.ready());
  ASSERT_EQ(p.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
  // The start-up run has ended (one that ended after the page went on would
  // publish too) and no automatic run follows: only the test's runs publish.
  ASSERT_TRUE(syncs_only_when_asked(p));

  auto status = p.post("doctors_status");
  ASSERT_EQ(status.status, 200) << status.text;
  EXPECT_EQ(status.text, std::string(R"({"enabled":false,"pageUrl":")") + kPageUrl +
                             R"(","cloudReady":true,"lastPublishedAt":null})");

  // 195 letters and the 6 characters of "@c.com" make 201.
  const std::string at201 = std::string(195, 'o') + "@c.com";
  // The steps run in order on one program, and the page switch carries over from one to the next,
  // so moving a step can change what the later ones should see.
  struct Step {
    const char* name;
    const char* command;
    Json args;
    std::string code;    // empty: success
    Json received;       // the action the service recorded, or null for none
    bool enabled_after;  // the switch as doctors_status then reads it
  };
  const Step steps[] = {
      {"a 4-byte owner e-mail", "doctor_accounts_list", owner_args({}, "a@bc"), "cloud_bad_email", nullptr, false},
      {"a 201-byte owner e-mail", "doctor_accounts_list", owner_args({}, at201), "cloud_bad_email", nullptr, false},
      {"an owner e-mail without @", "doctors_set_access", owner_args({{"on", true}}, "owner.clinic.test"),
       "cloud_bad_email", nullptr, false},
      {"a wrong owner password", "doctor_accounts_list", Json{{"email", kEmail}, {"password", "pass word"}},
       "cloud_bad_login", nullptr, false},
      {"an add the service refuses", "doctor_add",
       owner_args({{"doctorEmail", "taken@clinic.test"}, {"doctorPassword", "0123456789"}}), "cloud_email_taken",
       {{"action", "add"}, {"email", "taken@clinic.test"}, {"password", sha256_text("0123456789")}, {"name", nullptr}},
       false},
      {"an add without a name, the e-mail trimmed, a short password kept", "doctor_add",
       owner_args({{"doctorEmail", "  amal@clinic.test \t"}, {"doctorPassword", " 12 "}}), "",
       {{"action", "add"}, {"email", "amal@clinic.test"}, {"password", sha256_text(" 12 ")}, {"name", nullptr}}, true},
      {"an add with a name kept as typed", "doctor_add",
       owner_args({{"doctorEmail", "omar@clinic.test"}, {"doctorPassword", "long password 1"}, {"doctorName", " Dr. Omar "}}),
       "",
       {{"action", "add"}, {"email", "omar@clinic.test"}, {"password", sha256_text("long password 1")}, {"name", " Dr. Omar "}},
       true},
      {"the list", "doctor_accounts_list", owner_args(), "", {{"action", "list"}}, true},
      {"the page turned off", "doctors_set_access", owner_args({{"on", false}}), "", {{"action", "access"}, {"on", false}},
       false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const std::size_t before = cloud_.standin() ? actions().size() : 0;
    auto answer = p.post(s.command, s.args);
    if (s.code.empty()) {
      EXPECT_EQ(answer.status, 200) << answer.text;
    } else {
      EXPECT_EQ(answer.status, 422) << answer.text;
      EXPECT_EQ(answer.body, (Json{{"code", s.code}, {"message", s.code}}));
    }
    if (cloud_.standin()) {
      const Json now = actions();
      if (s.received.is_null()) {
        // A refused owner e-mail or password leaves no recorded action. The add with the taken
        // e-mail differs: it is recorded and then refused, so its step does name an action.
        EXPECT_EQ(now.size(), before);
      } else {
        ASSERT_EQ(now.size(), before + 1);
        EXPECT_EQ(now.back(), s.received);
      }
    }
    // The switch is read after every step. It turns on with the first successful add, without
    // doctors_set_access being called, and a refused add leaves it off.
    EXPECT_EQ(p.post("doctors_status").body["enabled"], s.enabled_after);
  }

  // The first add published version 1; the list passes the service's answer through.
  auto list = p.post("doctor_accounts_list", owner_args());
  ASSERT_EQ(list.status, 200);
  // The seeded account, then the two added ones in the order they were made. The refused add left
  // no entry.
  ASSERT_EQ(list.body["doctors"].size(), 3u);
  EXPECT_EQ(list.body["doctors"][0]["email"], "taken@clinic.test");
  EXPECT_EQ(list.body["doctors"][1]["display_name"], nullptr);
  const Json omar = list.body["doctors"][2];
  EXPECT_EQ(omar["display_name"], " Dr. Omar ");
  EXPECT_TRUE(omar["created_ms"].is_number_integer());
  Json digest = cloud_.standin() ? state()["digest"] : Json::object();
  if (cloud_.standin()) {
    EXPECT_EQ(digest["ver"], 2);               // "access" off moved the version on
    EXPECT_TRUE(digest["payload"].is_null());  // and dropped the published day
    // Two adds succeeded, yet the day was published once.
    EXPECT_EQ(digest["publishes"], 1);
  }
  // Still a time although the page is off: turning it off does not clear when the last publish
  // was. It is kept to compare with the publish below.
  const auto last_published = p.post("doctors_status").body["lastPublishedAt"];
  EXPECT_TRUE(last_published.is_number_integer());

  auto password = p.post("doctor_set_password", owner_args({{"userId", omar["user_id"]}, {"doctorPassword", "new one 12"}}));
  EXPECT_EQ(password.status, 200) << password.text;
  if (cloud_.standin()) {
    EXPECT_EQ(actions().back(),
              (Json{{"action", "set_password"}, {"user_id", omar["user_id"]}, {"password", sha256_text("new one 12")}}));
  }

  // Turning the page on again with nothing changed, past the 30-second rule,
  // sends the same day under the service's new version.
  std::this_thread::sleep_for(std::chrono::seconds(31));
  auto on = p.post("doctors_set_access", owner_args({{"on", true}}));
  ASSERT_EQ(on.status, 200) << on.text;
  EXPECT_EQ(on.body["enabled"], true);
  EXPECT_EQ(on.body["pageUrl"], kPageUrl);
  EXPECT_EQ(on.body["cloudReady"], true);
  if (cloud_.standin()) {
    digest = state()["digest"];
    // Turning the page off had moved the version from 1 to 2; turning it on publishes under 2 and
    // does not move it again.
    EXPECT_EQ(digest["ver"], 2);
    EXPECT_EQ(digest["publishes"], 2);
    ASSERT_TRUE(digest["key"].is_string());
    EXPECT_EQ(digest["key"].get<std::string>().size(), 44u);
  }
  EXPECT_GT(on.body["lastPublishedAt"].get<std::int64_t>(), last_published.get<std::int64_t>());

  auto removed = p.post("doctor_remove", owner_args({{"userId", omar["user_id"]}}));
  ASSERT_EQ(removed.status, 200) << removed.text;
  EXPECT_EQ(removed.body["removed"], true);
  if (cloud_.standin()) {
    // Removing a doctor moves the version as well, from 2 to 3.
    EXPECT_EQ(state()["digest"]["ver"], 3);
  }
  auto unknown = p.post("doctor_remove", owner_args({{"userId", ""}}));
  EXPECT_EQ(unknown.code(), "cloud_not_found");
  if (cloud_.standin()) {
    EXPECT_EQ(actions().back(), (Json{{"action", "remove"}, {"user_id", ""}}));
  }

  // Another user of the clinic gets owner_only from all six, and nothing is sent.
  ASSERT_EQ(p.post("auth_logout").status, 200);
  ASSERT_EQ(p.post("auth_login", {{"username", "desk"}, {"secret", "2468"}}).status, 200);
  // Counted before the six calls, so that an equal count afterwards shows they were refused on the
  // device.
  const std::int64_t sent_before = cloud_.standin() ? admin_requests() : 0;
  // The arguments carry a valid owner sign-in, so owner_only can come only from who is logged in
  // to the program.
  const std::pair<const char*, Json> all[] = {
      {"doctors_status", Json::object()},
      {"doctors_set_access", owner_args({{"on", true}})},
      {"doctor_accounts_list", owner_args()},
      {"doctor_add", owner_args({{"doctorEmail", "x@clinic.test"}, {"doctorPassword", "0123456789"}})},
      {"doctor_set_password", owner_args({{"userId", "u"}, {"doctorPassword", "0123456789"}})},
      {"doctor_remove", owner_args({{"userId", "u"}})},
  };
  for (const auto& [command, args] : all) EXPECT_EQ(p.post(command, args).code(), "owner_only") << command;
  if (cloud_.standin()) {
    EXPECT_EQ(admin_requests(), sent_before);
  }

  const std::string logs = all_logs(root_.path() / "Quillora");
  // The search comes last, when each of these passwords has been through a command. They are
  // looked for as typed, the owner's with its final space.
  for (const char* secret : {kPassword, "long password 1", "new one 12", "0123456789"})
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
  // The word that comes before a token in an HTTP authorization header, so its absence means no
  // such header was written to the logs.
  EXPECT_EQ(logs.find("Bearer"), std::string::npos);
}

TEST_F(DoctorsProcess, AGoodSyncRunPublishesOnlyWhileThePageIsOn) {
  VX_NEEDS_STANDIN(cloud_);
  ASSERT_TRUE(enrol(cloud_, root_.path(), org_));
  Running p(root_.path(), standin_env(cloud_.process));
  ASSERT_TRUE(p.ready());
  ASSERT_EQ(p.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
  // The start-up run has ended (one that ended after the page went on would
  // publish too) and no automatic run follows: only the test's runs publish.
  ASSERT_TRUE(syncs_only_when_asked(p));
  auto run = p.post("sync_run_now");
  ASSERT_EQ(run.status, 200) << run.text;
  EXPECT_EQ(digest_requests(), 0);  // the page is off

  // The page turned on while the service's digest function fails: nothing published yet.
  ASSERT_TRUE(cloud_.process.fault("digest-publish", "status", {{"status", 503}, {"body", R"({"error":"busy"})"}}));
  // The switch and the publish are separate: the command succeeds and the page stays on although
  // the publish failed, and the empty time shows that nothing has gone out.
  auto on = p.post("doctors_set_access", owner_args({{"on", true}}));
  ASSERT_EQ(on.status, 200) << on.text;
  EXPECT_EQ(on.body["lastPublishedAt"], nullptr);
  EXPECT_EQ(state()["digest"]["publishes"], 0);

  // Puts the service's version ahead of what the device knows, so its first attempt in the next
  // run is out of date and has to be repeated with version 4.
  ASSERT_TRUE(cloud_.process.control("digest_ver", {{"orgId", org_}, {"ver", 4}}).is_object());
  run = p.post("sync_run_now");
  ASSERT_EQ(run.status, 200) << run.text;
  const Json digest = state()["digest"];
  // The refused attempts are not counted: neither the failed one nor the stale one, only the one
  // that was accepted.
  EXPECT_EQ(digest["publishes"], 1);
  EXPECT_EQ(digest["ver"], 4);  // after one stale answer
  EXPECT_TRUE(p.post("doctors_status").body["lastPublishedAt"].is_number_integer());
}

TEST_F(DoctorsProcess, RemovalWithTwoStepSignInNeedsTheCodeAndPassesTheAnswerThrough) {
  ASSERT_TRUE(enrol(cloud_, root_.path(), org_));
  // Seeded before two-step sign-in is turned on, as the doctor to be removed.
  const std::string seeded = cloud_.seed_doctor(org_, "amal@clinic.test");
  ASSERT_FALSE(seeded.empty());
  // The owner turns two-step sign-in on.
  ASSERT_TRUE(cloud_.add_authenticator(kEmail, kPassword));
  Running p(root_.path(), standin_env(cloud_.process));
  ASSERT_TRUE(p.ready());
  ASSERT_EQ(p.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
  const Json base = {{"email", kEmail}, {"password", kPassword}, {"userId", seeded}};
  // Three ways of giving no code. The text "absent" is only a marker that leaves the argument out;
  // null and blanks are sent as they are.
  for (const Json& totp : {Json("absent"), Json(nullptr), Json("  ")}) {
    Json args = base;
    if (totp != "absent") args["totp"] = totp;
    EXPECT_EQ(p.post("doctor_remove", args).code(), "cloud_mfa_required") << totp;
  }
  if (cloud_.standin()) {
    // None of the three attempts got as far as the function that manages doctors.
    EXPECT_EQ(admin_requests(), 0);
  }
  Json args = base;
  // The code is valid for a short time only, so it is made just before it is used.
  args["totp"] = cloud_.totp(kEmail);
  auto removed = p.post("doctor_remove", args);
  ASSERT_EQ(removed.status, 200) << removed.text;
  EXPECT_EQ(removed.body["removed"], true);
  if (cloud_.standin()) {
    // The stand-in's whole answer, its clock included.
    EXPECT_TRUE(removed.body["server_ms"].is_number_integer());
    EXPECT_EQ(removed.body.size(), 2u);
    EXPECT_EQ(actions().back(), (Json{{"action", "remove"}, {"user_id", seeded}}));
    EXPECT_TRUE(state()["doctors"]["accounts"].empty());
  } else {
    // The service has no record to read, so the list itself must show that the doctor is gone. The
    // list needs a code too, and a new one is asked for.
    EXPECT_EQ(p.post("doctor_accounts_list", {{"email", kEmail}, {"password", kPassword}, {"totp", cloud_.totp(kEmail)}})
                  .body["doctors"],
              Json::array());
  }
}

TEST_F(DoctorsProcess, WithoutACloudServiceOnlyTheStatusAnswers) {
  // No cloud settings are passed and the computer was never enrolled, though the fixture's cloud
  // is running.
  Running p(root_.path(), {});
  ASSERT_TRUE(p.ready());
  ASSERT_EQ(p.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
  auto status = p.post("doctors_status");
  ASSERT_EQ(status.status, 200) << status.text;
  EXPECT_EQ(status.body["cloudReady"], false);
  EXPECT_EQ(status.body["enabled"], false);
  // The arguments are complete and the owner is logged in, so the missing service is the one
  // reason left for a refusal.
  for (const auto& [command, args] : std::initializer_list<std::pair<const char*, Json>>{
           {"doctors_set_access", owner_args({{"on", true}})},
           {"doctor_accounts_list", owner_args()},
           {"doctor_add", owner_args({{"doctorEmail", "x@clinic.test"}, {"doctorPassword", "0123456789"}})},
           {"doctor_set_password", owner_args({{"userId", "u"}, {"doctorPassword", "0123456789"}})},
           {"doctor_remove", owner_args({{"userId", "u"}})}}) {
    EXPECT_EQ(p.post(command, args).code(), "cloud_not_configured") << command;
  }
}

}  // namespace
}  // namespace vx::app::testing
