// Key escrow and the new recovery code with the real program over its
// transport and the running cloud (the stand-in or the service): the overview's reading
// of the status answer, the deposit after a fresh owner sign-in, the log
// passed through, and the new code that the service receives first.

#include <gtest/gtest.h>

#include <regex>

#include "owner_cloud_clinic.hpp"
#include "vx/core/hex.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/cloud/escrow.hpp"
#include "vx/db/store/recovery_file.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;

class EscrowProcess : public OwnerCloudClinic {
 protected:
  // The recovery file opens to the stored key with `code`.
  bool file_opens(const std::string& code) {
    auto file = vx::db::read_recovery_file(root_.path() / "Quillora");
    if (!file) return false;
    auto wrapped = vx::core::from_hex(file->wrapped_odk);
    if (!wrapped) return false;
    auto odk = vx::core::unwrap_key_with_code(*wrapped, code);
    return odk && stored("SELECT lower(hex(odk)) FROM org_keys") == vx::core::to_hex(odk->span());
  }
};

TEST_F(EscrowProcess, WithoutACloudClientNothingIsAsked) {
  auto a = signed_in(false);
  auto overview = a->post("escrow_overview");
  ASSERT_EQ(overview.status, 200) << overview.text;
  EXPECT_EQ(overview.text, R"({"cloudConfigured":false,"registered":false,"offline":false,"serverHasKey":false,)"
                           R"("releases":0,"setAt":null,"recoverySkipped":true,"unknownDevice":false,"revoked":false})");
  EXPECT_EQ(a->post("escrow_enable", kOwnerLogin).code(), "cloud_not_configured");
  EXPECT_EQ(a->post("recovery_regenerate", kOwnerLogin).code(), "cloud_not_configured");
  EXPECT_EQ(a->post("escrow_log", kOwnerLogin).code(), "cloud_not_configured");
}

// The owner gate comes before the cloud: a receptionist is refused as such,
// with or without a service, and nothing reaches the service.
TEST_F(EscrowProcess, EveryCommandIsTheOwnersOnly) {
  {
    auto a = signed_in(false);
    ASSERT_EQ(a->post("users_create", {{"input", {{"username", "desk"}, {"secretKind", "pin"}, {"secret", "1357"}}}}).status,
              200);
  }
  const Json creds = {{"email", kOwnerEmail}, {"password", kOwnerPassword}};
  const std::vector<std::pair<const char*, Json>> commands = {
      {"escrow_overview", Json::object()},
      {"escrow_enable", kOwnerLogin},
      {"escrow_log", kOwnerLogin},
      {"recovery_regenerate", kOwnerLogin},
      {"mfa_state", creds},
      {"mfa_enroll_start", creds},
      {"mfa_enroll_confirm", {{"email", kOwnerEmail}, {"password", kOwnerPassword}, {"factorId", "f"}, {"code", "123456"}}},
      {"mfa_disable", {{"email", kOwnerEmail}, {"password", kOwnerPassword}, {"totp", "123456"}}},
  };
  // Only the stand-in counts the calls it was sent.
  const Json before = cloud_.standin() ? cloud_.process.state().at("calls") : Json::object();
  for (const bool with_cloud : {false, true}) {
    Running a(root_.path(), with_cloud ? cloud_.program_env() : std::vector<std::string>{});
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.post("auth_login", {{"username", "desk"}, {"secret", "1357"}}).status, 200);
    for (const auto& [name, args] : commands) {
      SCOPED_TRACE(std::string(name) + (with_cloud ? " with the service" : " without"));
      EXPECT_EQ(a.post(name, args).code(), "owner_only");
    }
  }
  // The program's own start-up sync talks to the relay meanwhile; neither the
  // sign-in service nor the escrow may have been asked.
  if (!cloud_.standin()) return;
  const Json calls = cloud_.process.state().at("calls");
  for (const char* service : {"auth", "key-escrow"}) {
    EXPECT_EQ(calls.value(service, 0), before.value(service, 0)) << service;
  }
}

TEST_F(EscrowProcess, TheOverviewReadsOnlyWhatTheStatusAnswerHolds) {
  VX_NEEDS_STANDIN(cloud_);
  auto a = signed_in();
  struct Case {
    const char* name;
    std::optional<std::string> answer;  // none: the stand-in's own
    bool drop = false;
    bool registered, offline, has_key;
    std::int64_t releases;
    Json set_at;
    bool unknown = false;
    bool revoked = false;
  };
  const std::vector<Case> cases = {
      {"no key yet", std::nullopt, false, true, false, false, 0, nullptr},
      {"releases 3.0", R"({"present":true,"releases":3.0,"set_at":5})", false, true, false, true, 0, 5},
      {"a negative count passes", R"({"present":true,"releases":-3,"set_at":1.5})", false, true, false, true, -3, nullptr},
      {"no present", R"({"releases":4})", false, true, false, false, 4, nullptr},
      {"present as text", R"({"present":"true"})", false, true, false, false, 0, nullptr},
      {"a computer the service does not know", R"({"error":"unknown_device"})", false, false, false, false, 0, nullptr, true},
      {"a revoked computer", R"({"error":"device_revoked"})", false, false, false, false, 0, nullptr, false, true},
      {"not reachable", std::nullopt, true, false, true, false, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.drop) {
      ASSERT_TRUE(cloud_.process.fault("key-escrow:status", "drop"));
    } else if (c.answer) {
      const int status = c.answer->find("\"error\"") != std::string::npos ? 401 : 200;
      ASSERT_TRUE(cloud_.process.fault("key-escrow:status", "status", {{"status", status}, {"body", *c.answer}}));
    }
    auto overview = a->post("escrow_overview");
    ASSERT_EQ(overview.status, 200) << overview.text;
    EXPECT_EQ(overview.body.at("cloudConfigured"), true);
    EXPECT_EQ(overview.body.at("registered"), c.registered);
    EXPECT_EQ(overview.body.at("offline"), c.offline);
    EXPECT_EQ(overview.body.at("serverHasKey"), c.has_key);
    EXPECT_EQ(overview.body.at("releases"), c.releases);
    EXPECT_EQ(overview.body.at("setAt"), c.set_at);
    EXPECT_EQ(overview.body.at("recoverySkipped"), true);
    EXPECT_EQ(overview.body.at("unknownDevice"), c.unknown);
    EXPECT_EQ(overview.body.at("revoked"), c.revoked);
  }
}

TEST_F(EscrowProcess, AServiceThatIsNotRunningIsOffline) {
  // Nothing listens on the address: the connection is refused.
  auto a = signed_in(false, {"QUILLORA_CLOUD_URL=https://127.0.0.1:1", "QUILLORA_CLOUD_KEY=" + cloud_.process.api_key(),
                             "QUILLORA_CLOUD_CA=" + cloud_.process.ca_file()});
  auto overview = a->post("escrow_overview");
  ASSERT_EQ(overview.status, 200) << overview.text;
  EXPECT_EQ(overview.text, R"({"cloudConfigured":true,"registered":false,"offline":true,"serverHasKey":false,)"
                           R"("releases":0,"setAt":null,"recoverySkipped":true,"unknownDevice":false,"revoked":false})");
  const std::string wrap_before = stored("SELECT hex(wrapped_odk) FROM org_keys");
  EXPECT_EQ(a->post("recovery_regenerate", kOwnerLogin).code(), "cloud_offline");
  EXPECT_EQ(stored("SELECT hex(wrapped_odk) FROM org_keys"), wrap_before);
}

TEST_F(EscrowProcess, OnlyTheJsonValueTrueCountsAsASkippedCheck) {
  auto a = signed_in();
  struct Case {
    const char* stored;  // null: no row
    bool skipped;
  };
  const std::vector<Case> cases = {{"true", true}, {" true\n", true}, {"false", false}, {"1", false},
                                   {"\"true\"", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "no row");
    change_store("DELETE FROM app_kv WHERE key = 'setup.recovery_skipped'");
    if (c.stored) {
      change_store(std::string("INSERT INTO app_kv (key, value) VALUES ('setup.recovery_skipped', '") + c.stored + "')");
    }
    auto overview = a->post("escrow_overview");
    ASSERT_EQ(overview.status, 200) << overview.text;
    EXPECT_EQ(overview.body.at("recoverySkipped"), c.skipped);
  }
}

TEST_F(EscrowProcess, EnablingReadsTheKeyOnlyAfterTheSignIn) {
  auto a = signed_in();
  // Another key already with the service for this clinic.
  const std::string other(44, 'A');
  ASSERT_TRUE(cloud_.seed_escrow(org_, other.substr(0, 43) + "=", device_signer()));
  EXPECT_EQ(a->post("escrow_enable", kOwnerLogin).code(), "cloud_escrow_mismatch");

  change_store("UPDATE org_keys SET odk = zeroblob(31)");
  EXPECT_EQ(a->post("escrow_enable", {{"email", kOwnerEmail}, {"password", "wrong"}}).code(), "cloud_bad_login");
  EXPECT_EQ(a->post("escrow_enable", kOwnerLogin).code(), "sync_corrupt");
  change_store("DELETE FROM org_keys");
  EXPECT_EQ(a->post("escrow_enable", {{"email", kOwnerEmail}, {"password", "wrong"}}).code(), "cloud_bad_login");
  EXPECT_EQ(a->post("escrow_enable", kOwnerLogin).code(), "forbidden");
}

TEST_F(EscrowProcess, EnablingSignsInFirstThenTheServiceHoldsTheKey) {
  auto a = signed_in();
  EXPECT_EQ(a->post("escrow_enable", {{"email", kOwnerEmail}, {"password", "wrong"}}).code(), "cloud_bad_login");
  EXPECT_EQ(a->post("escrow_overview").body.at("serverHasKey"), false);
  EXPECT_EQ(a->post("escrow_enable", {{"email", "not-an-address"}, {"password", kOwnerPassword}}).code(), "cloud_bad_email");
  auto enabled = a->post("escrow_enable", kOwnerLogin);
  ASSERT_EQ(enabled.status, 200) << enabled.text;
  EXPECT_EQ(enabled.text, "null");
  auto overview = a->post("escrow_overview");
  EXPECT_EQ(overview.body.at("serverHasKey"), true);
  EXPECT_TRUE(overview.body.at("setAt").is_number_integer());

  auto log = a->post("escrow_log", kOwnerLogin);
  ASSERT_EQ(log.status, 200) << log.text;
  const Json events = log.body.at("events");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].at("kind"), "deposit");
  // Any log the service answers is passed through as it is.
  if (!cloud_.standin()) return;
  ASSERT_TRUE(cloud_.process.fault("key-escrow:log", "status",
                                   {{"status", 200}, {"body", R"({"events":[{"id":7,"kind":"rewrap","x":[1,2.5]}]})"}}));
  EXPECT_EQ(a->post("escrow_log", kOwnerLogin).text, R"({"events":[{"id":7,"kind":"rewrap","x":[1,2.5]}]})");
}

TEST_F(EscrowProcess, ANewCodeReachesTheServiceBeforeThisComputer) {
  auto a = signed_in();
  ASSERT_EQ(a->post("escrow_enable", kOwnerLogin).status, 200);
  const std::string wrap_before = stored("SELECT hex(wrapped_odk) FROM org_keys");
  const std::string odk_before = stored("SELECT hex(odk) FROM org_keys");
  const std::string code_row = stored("SELECT recovery_code FROM org_keys");
  const std::string setup_code = setup_code_;
  ASSERT_TRUE(file_opens(setup_code)) << setup_code;

  if (cloud_.standin()) {
    ASSERT_TRUE(cloud_.process.fault("key-escrow:set_recovery", "drop"));
    EXPECT_EQ(a->post("recovery_regenerate", kOwnerLogin).code(), "cloud_offline");
    EXPECT_EQ(stored("SELECT hex(wrapped_odk) FROM org_keys"), wrap_before);
    EXPECT_EQ(stored("SELECT count(*) FROM app_kv WHERE key = 'recovery.gen'"), "0");
    EXPECT_TRUE(file_opens(setup_code)) << "the old code still opens the recovery file";
  }

  auto first = a->post("recovery_regenerate", kOwnerLogin);
  ASSERT_EQ(first.status, 200) << first.text;
  const std::string code = first.body.get<std::string>();
  EXPECT_TRUE(std::regex_match(code, std::regex("[0-9A-HJKMNP-TV-Z]{4}(-[0-9A-HJKMNP-TV-Z]{4}){5}"))) << code;
  EXPECT_EQ(stored("SELECT length(wrapped_odk) FROM org_keys"), "104");
  EXPECT_EQ(stored("SELECT substr(CAST(wrapped_odk AS TEXT), 1, 4) FROM org_keys"), "VXW1");
  EXPECT_EQ(stored("SELECT value FROM app_kv WHERE key = 'recovery.gen'"), "2");
  EXPECT_TRUE(code_opens(code));
  EXPECT_TRUE(file_opens(code));
  EXPECT_FALSE(file_opens(setup_code));
  EXPECT_EQ(stored("SELECT hex(odk) FROM org_keys"), odk_before);
  EXPECT_EQ(stored("SELECT recovery_code FROM org_keys"), code_row) << "only the wrap changes";

  // How each generation answer is kept: scripted answers, the stand-in's only.
  if (!cloud_.standin()) return;
  struct Gen {
    const char* answer;
    const char* stored;
  };
  const std::vector<Gen> gens = {{R"({"recovery_gen":7})", "7"},
                                 {R"({"recovery_gen":-2})", "-2"},
                                 {R"({"recovery_gen":7.5})", "-2"},
                                 {R"({"ok":true})", "-2"}};
  std::string last = code;
  for (const Gen& g : gens) {
    SCOPED_TRACE(g.answer);
    ASSERT_TRUE(cloud_.process.fault("key-escrow:set_recovery", "status", {{"status", 200}, {"body", g.answer}}));
    auto next = a->post("recovery_regenerate", kOwnerLogin);
    ASSERT_EQ(next.status, 200) << next.text;
    EXPECT_EQ(stored("SELECT value FROM app_kv WHERE key = 'recovery.gen'"), g.stored);
    EXPECT_TRUE(code_opens(next.body.get<std::string>()));
    EXPECT_FALSE(code_opens(last)) << "only the later code opens the key";
    EXPECT_TRUE(file_opens(next.body.get<std::string>()));
    EXPECT_FALSE(file_opens(last));
    last = next.body.get<std::string>();
  }
}

// Once the service and the store hold the new wrap, the code must be shown:
// a recovery file that cannot be written only waits for the next start.
TEST_F(EscrowProcess, TheCodeIsAnsweredWhenOnlyTheRecoveryFileFails) {
  const fs::path data = root_.path() / "Quillora";
  auto wrapped_in_file = [&] {
    auto file = vx::db::read_recovery_file(data);
    return file ? file->wrapped_odk : std::string("unreadable");
  };
  auto stored_wrap = [&] { return stored("SELECT lower(hex(wrapped_odk)) FROM org_keys"); };
  std::string code;
  {
    auto a = signed_in();
    ASSERT_EQ(a->post("escrow_enable", kOwnerLogin).status, 200);
    ASSERT_TRUE(fs::create_directories(data / "db" / "dental.db.recovery.tmp"));
    auto made = a->post("recovery_regenerate", kOwnerLogin);
    ASSERT_EQ(made.status, 200) << made.text;
    code = made.body.get<std::string>();
    EXPECT_TRUE(code_opens(code));
    EXPECT_NE(wrapped_in_file(), stored_wrap()) << "the file could not be written";
  }
  fs::remove_all(data / "db" / "dental.db.recovery.tmp");
  Running again(root_.path(), cloud_.program_env());
  ASSERT_TRUE(again.ready());
  // The launch line comes while the store opens, and the file is written by
  // the opening: a command is answered only once that is done.
  ASSERT_EQ(again.post("bootstrap").status, 200);
  EXPECT_EQ(wrapped_in_file(), stored_wrap());
  EXPECT_TRUE(code_opens(code));
}

// What the service records of the key, as the log passes it on: newest
// first, each event with who, which computer, what for and from where, this
// computer's own rows named here.
TEST_F(EscrowProcess, TheLogShowsEveryEventOfTheKey) {
  auto a = signed_in();
  EXPECT_EQ(a->post("escrow_log", kOwnerLogin).body.at("events"), Json::array());
  ASSERT_EQ(a->post("escrow_enable", kOwnerLogin).status, 200);
  ASSERT_EQ(a->post("recovery_regenerate", kOwnerLogin).status, 200);
  // Another computer of the clinic asks for the key, once refused.
  const vx::cloud::DeviceSigner other = vx::cloud::testing::new_test_signer();
  ASSERT_TRUE(cloud_.enrol(other, org_));
  auto token = vx::cloud::cloud_sign_in(cloud_.client, kOwnerEmail, kOwnerPassword, std::nullopt);
  ASSERT_TRUE(token);
  ASSERT_TRUE(vx::cloud::escrow_release_call(cloud_.client, token->view(), other, "restore", org_, "Front desk"));
  ASSERT_FALSE(vx::cloud::escrow_release_call(cloud_.client, token->view(), other, "join", "other-org", std::nullopt));
  EXPECT_EQ(a->post("escrow_overview").body.at("releases"), 1);

  auto log = a->post("escrow_log", kOwnerLogin);
  ASSERT_EQ(log.status, 200) << log.text;
  const std::string here = stored("SELECT device_id FROM local_device");
  // This computer's own rows carry the clinic's name for it and what the
  // call was for, as the service's rows of the other computers do.
  const std::string name = stored("SELECT name FROM devices WHERE id = (SELECT device_id FROM local_device)");
  ASSERT_FALSE(name.empty());
  struct Event {
    const char* kind;
    std::string device_id;
    Json purpose, device_name, alert, reason;
  };
  const std::vector<Event> expected = {
      {"release_denied", other.device_id, "join", nullptr, "not_configured", "org_not_yours"},
      {"release", other.device_id, "restore", "Front desk", "not_configured", nullptr},
      {"recovery_code_changed", here, "new_recovery_code", name, nullptr, nullptr},
      {"deposit", here, "account_recovery", name, nullptr, nullptr},
  };
  const Json& events = log.body.at("events");
  ASSERT_EQ(events.size(), expected.size()) << log.text;
  auto member = [](const Json& event, const char* key) { return event.contains(key) ? event[key] : Json(nullptr); };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Event& e = expected[i];
    SCOPED_TRACE(e.kind);
    EXPECT_EQ(events[i].at("kind"), e.kind);
    EXPECT_EQ(events[i].at("device_id"), e.device_id);
    EXPECT_EQ(events[i].at("who_email"), kOwnerEmail);
    EXPECT_EQ(events[i].at("ip"), "127.0.0.1");
    EXPECT_TRUE(events[i].at("at").is_number_integer());
    EXPECT_EQ(member(events[i], "purpose"), e.purpose);
    EXPECT_EQ(member(events[i], "device_name"), e.device_name);
    EXPECT_EQ(member(events[i], "alert"), e.alert);
    EXPECT_EQ(member(events[i], "reason"), e.reason);
  }
  // A wrong one-time code stops before the log is asked for (which only the
  // stand-in counts). The escrow calls are counted, not all of this
  // computer's: its own sync may call the relay meanwhile.
  ASSERT_TRUE(cloud_.add_account("second@clinic.test", "second pass", "", "JBSWY3DPEHPK3PXP"));
  const auto asked = cloud_.standin() ? cloud_.process.state().at("calls").value("key-escrow", 0) : 0;
  const std::string wrong = cloud_.totp("second@clinic.test") == "000000" ? "111111" : "000000";
  EXPECT_EQ(a->post("escrow_log", {{"email", "second@clinic.test"}, {"password", "second pass"}, {"totp", wrong}}).code(),
            "cloud_bad_totp");
  if (cloud_.standin()) {
    EXPECT_EQ(cloud_.process.state().at("calls").value("key-escrow", 0), asked);
  }
}

// The clinic's first computer as a clinic meets it: the owner has an account
// and no call has introduced the computer to the cloud yet.
class FirstComputerProcess : public OwnerCloudClinic {
 protected:
  FirstComputerProcess() : OwnerCloudClinic(false) {}
};

// The card's overview says the service does not know the computer; the
// owner's enable introduces it (and binds the clinic) and leaves the key,
// and from then on the service takes the computer's own signed status call.
TEST_F(FirstComputerProcess, TheOwnersEnableIntroducesTheClinicsFirstComputer) {
  auto a = signed_in();
  EXPECT_EQ(a->post("escrow_overview").text,
            R"({"cloudConfigured":true,"registered":false,"offline":false,"serverHasKey":false,)"
            R"("releases":0,"setAt":null,"recoverySkipped":true,"unknownDevice":true,"revoked":false})");
  EXPECT_EQ(a->post("escrow_enable", {{"email", kOwnerEmail}, {"password", "wrong"}}).code(), "cloud_bad_login");
  EXPECT_EQ(a->post("escrow_overview").body.at("unknownDevice"), true) << "a refused sign-in introduces nothing";

  auto enabled = a->post("escrow_enable", kOwnerLogin);
  ASSERT_EQ(enabled.status, 200) << enabled.text;
  auto overview = a->post("escrow_overview");
  EXPECT_EQ(overview.body.at("registered"), true) << overview.text;
  EXPECT_EQ(overview.body.at("serverHasKey"), true);
  EXPECT_EQ(overview.body.at("unknownDevice"), false);
  auto log = a->post("escrow_log", kOwnerLogin);
  ASSERT_EQ(log.status, 200) << log.text;
  ASSERT_EQ(log.body.at("events").size(), 1u);
  EXPECT_EQ(log.body.at("events")[0].at("device_id"), stored("SELECT device_id FROM local_device"));
}

}  // namespace
}  // namespace vx::app::testing
