// Key escrow and the new recovery code with the real program over its
// transport and the running stand-in of the service: the overview's reading
// of the status answer, the deposit after a fresh owner sign-in, the log
// passed through, and the new code that the service receives first.

#include <gtest/gtest.h>

#include <regex>

#include "enrolled_clinic.hpp"
#include "store_beside.hpp"
#include "temp_dir.hpp"
#include "vx/db/modules/org_keys.hpp"
#include "vx/db/recovery_file.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPin = "97531";
constexpr const char* kEmail = "owner@clinic.test";
constexpr const char* kPassword = "cloud pass";

const Json kLogin = {{"email", kEmail}, {"password", kPassword}, {"totp", nullptr}};

class EscrowProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cloud_.ok());
    org_ = set_up_enrolled_clinic(root_.path(), cloud_, kPin).org_id;
    ASSERT_FALSE(org_.empty());
    ASSERT_TRUE(cloud_.add_account(kEmail, kPassword, org_));
  }
  void TearDown() override { ::unsetenv("QUILLORA_MACHINE_KEY"); }

  std::unique_ptr<Running> signed_in(bool with_cloud = true) {
    auto a = std::make_unique<Running>(root_.path(), with_cloud ? cloud_.program_env() : std::vector<std::string>{});
    EXPECT_TRUE(a->ready());
    EXPECT_EQ(a->post("auth_login", {{"username", "owner"}, {"secret", kPin}}).status, 200);
    return a;
  }
  bool status_fault(const std::string& body) const {
    return cloud_.process.fault("key-escrow:status", "status", {{"status", 200}, {"body", body}});
  }
  std::string stored(const std::string& sql) {
    Beside store(root_.path());
    EXPECT_TRUE(store.open());
    return store.text(sql);
  }
  bool code_opens(const std::string& code) {
    Beside store(root_.path());
    if (!store.open()) {
      ADD_FAILURE() << "the store did not open beside the program";
      return false;
    }
    auto opens = vx::db::recovery_code_opens_odk(store.db(), code);
    return opens && *opens;
  }

  vx::cloud::testing::CloudStandin cloud_;
  TempDir root_;
  std::string org_;
};

TEST_F(EscrowProcess, WithoutACloudClientNothingIsAsked) {
  auto a = signed_in(false);
  auto overview = a->post("escrow_overview");
  ASSERT_EQ(overview.status, 200) << overview.text;
  EXPECT_EQ(overview.text, R"({"cloudConfigured":false,"registered":false,"offline":false,"serverHasKey":false,)"
                           R"("releases":0,"setAt":null,"recoverySkipped":true})");
  EXPECT_EQ(a->post("escrow_enable", kLogin).code(), "cloud_not_configured");
  EXPECT_EQ(a->post("recovery_regenerate", kLogin).code(), "cloud_not_configured");
  EXPECT_EQ(a->post("escrow_log", kLogin).code(), "cloud_not_configured");
}

TEST_F(EscrowProcess, TheOverviewReadsOnlyWhatTheStatusAnswerHolds) {
  auto a = signed_in();
  struct Case {
    const char* name;
    std::optional<std::string> answer;  // none: the stand-in's own
    bool drop = false;
    bool registered, offline, has_key;
    std::int64_t releases;
    Json set_at;
  };
  const std::vector<Case> cases = {
      {"no key yet", std::nullopt, false, true, false, false, 0, nullptr},
      {"releases 3.0", R"({"present":true,"releases":3.0,"set_at":5})", false, true, false, true, 0, 5},
      {"a negative count passes", R"({"present":true,"releases":-3,"set_at":1.5})", false, true, false, true, -3, nullptr},
      {"no present", R"({"releases":4})", false, true, false, false, 4, nullptr},
      {"present as text", R"({"present":"true"})", false, true, false, false, 0, nullptr},
      {"a refusal", R"({"error":"unknown_device"})", false, false, false, false, 0, nullptr},
      {"not reachable", std::nullopt, true, false, true, false, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.drop) {
      ASSERT_TRUE(cloud_.process.fault("key-escrow:status", "drop"));
    } else if (c.answer) {
      const int status = std::string(c.name) == "a refusal" ? 403 : 200;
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
  }
}

TEST_F(EscrowProcess, EnablingSignsInFirstThenTheServiceHoldsTheKey) {
  auto a = signed_in();
  EXPECT_EQ(a->post("escrow_enable", {{"email", kEmail}, {"password", "wrong"}}).code(), "cloud_bad_login");
  EXPECT_EQ(a->post("escrow_overview").body.at("serverHasKey"), false);
  EXPECT_EQ(a->post("escrow_enable", {{"email", "not-an-address"}, {"password", kPassword}}).code(), "cloud_bad_email");
  auto enabled = a->post("escrow_enable", kLogin);
  ASSERT_EQ(enabled.status, 200) << enabled.text;
  EXPECT_EQ(enabled.text, "null");
  auto overview = a->post("escrow_overview");
  EXPECT_EQ(overview.body.at("serverHasKey"), true);
  EXPECT_TRUE(overview.body.at("setAt").is_number_integer());

  auto log = a->post("escrow_log", kLogin);
  ASSERT_EQ(log.status, 200) << log.text;
  const Json entries = log.body.at("entries");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].at("action"), "deposit");
  ASSERT_TRUE(cloud_.process.fault("key-escrow:log", "status",
                                   {{"status", 200}, {"body", R"({"events":[{"id":7,"kind":"rewrap","x":[1,2.5]}]})"}}));
  EXPECT_EQ(a->post("escrow_log", kLogin).text, R"({"events":[{"id":7,"kind":"rewrap","x":[1,2.5]}]})");
}

TEST_F(EscrowProcess, ANewCodeReachesTheServiceBeforeThisComputer) {
  auto a = signed_in();
  ASSERT_EQ(a->post("escrow_enable", kLogin).status, 200);
  const std::string wrap_before = stored("SELECT hex(wrapped_odk) FROM org_keys");

  ASSERT_TRUE(cloud_.process.fault("key-escrow:set_recovery", "drop"));
  EXPECT_EQ(a->post("recovery_regenerate", kLogin).code(), "cloud_offline");
  EXPECT_EQ(stored("SELECT hex(wrapped_odk) FROM org_keys"), wrap_before);
  EXPECT_EQ(stored("SELECT count(*) FROM app_kv WHERE key = 'recovery.gen'"), "0");

  auto first = a->post("recovery_regenerate", kLogin);
  ASSERT_EQ(first.status, 200) << first.text;
  const std::string code = first.body.get<std::string>();
  EXPECT_TRUE(std::regex_match(code, std::regex("[A-Z0-9]+(-[A-Z0-9]+){5}"))) << code;
  EXPECT_EQ(stored("SELECT length(wrapped_odk) FROM org_keys"), "104");
  EXPECT_EQ(stored("SELECT substr(CAST(wrapped_odk AS TEXT), 1, 4) FROM org_keys"), "VXW1");
  EXPECT_EQ(stored("SELECT value FROM app_kv WHERE key = 'recovery.gen'"), "2");
  EXPECT_TRUE(code_opens(code));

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
    auto next = a->post("recovery_regenerate", kLogin);
    ASSERT_EQ(next.status, 200) << next.text;
    EXPECT_EQ(stored("SELECT value FROM app_kv WHERE key = 'recovery.gen'"), g.stored);
    EXPECT_TRUE(code_opens(next.body.get<std::string>()));
    EXPECT_FALSE(code_opens(last)) << "only the later code opens the key";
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
    ASSERT_EQ(a->post("escrow_enable", kLogin).status, 200);
    ASSERT_TRUE(fs::create_directories(data / "db" / "dental.db.recovery.tmp"));
    auto made = a->post("recovery_regenerate", kLogin);
    ASSERT_EQ(made.status, 200) << made.text;
    code = made.body.get<std::string>();
    EXPECT_TRUE(code_opens(code));
    EXPECT_NE(wrapped_in_file(), stored_wrap()) << "the file could not be written";
  }
  fs::remove_all(data / "db" / "dental.db.recovery.tmp");
  Running again(root_.path(), cloud_.program_env());
  ASSERT_TRUE(again.ready());
  EXPECT_EQ(wrapped_in_file(), stored_wrap());
  EXPECT_TRUE(code_opens(code));
}

TEST_F(EscrowProcess, TwoStepSignInIsTurnedOnAndOff) {
  auto a = signed_in();
  const Json login = {{"email", std::string("  ") + kEmail + "\t"}, {"password", kPassword}};
  auto with = [&](Json extra) {
    Json args = login;
    for (auto& [k, v] : extra.items()) args[k] = v;
    return args;
  };
  EXPECT_EQ(a->post("mfa_state", login).text, R"({"enabled":false})");
  EXPECT_EQ(a->post("mfa_disable", with({{"totp", "123456"}})).code(), "cloud_mfa_not_on");
  EXPECT_EQ(a->post("mfa_state", {{"email", kEmail}, {"password", "wrong"}}).code(), "cloud_bad_login");

  auto first = a->post("mfa_enroll_start", login);
  ASSERT_EQ(first.status, 200) << first.text;
  EXPECT_FALSE(first.body.at("factorId").get<std::string>().empty());
  EXPECT_EQ(a->post("mfa_state", login).body.at("enabled"), false) << "an unverified factor is not on";
  // A second start deletes the first, unconfirmed enrolment.
  auto second = a->post("mfa_enroll_start", login);
  ASSERT_EQ(second.status, 200) << second.text;
  EXPECT_FALSE(second.body.at("secret").get<std::string>().empty());
  const std::string code = cloud_.totp(kEmail);
  EXPECT_EQ(a->post("mfa_enroll_confirm", with({{"factorId", first.body.at("factorId")}, {"code", code}})).status >= 400,
            true);
  auto confirmed = a->post("mfa_enroll_confirm", with({{"factorId", second.body.at("factorId")}, {"code", cloud_.totp(kEmail)}}));
  ASSERT_EQ(confirmed.status, 200) << confirmed.text;
  EXPECT_EQ(confirmed.text, "null");
  EXPECT_EQ(a->post("mfa_state", login).body.at("enabled"), true);
  EXPECT_EQ(a->post("escrow_enable", kLogin).code(), "cloud_mfa_required");
  EXPECT_EQ(a->post("mfa_enroll_start", login).code(), "cloud_mfa_already_on");

  const std::string now = cloud_.totp(kEmail);
  const std::string wrong = now == "000000" ? "111111" : "000000";
  EXPECT_EQ(a->post("mfa_disable", with({{"totp", wrong}})).code(), "cloud_bad_totp");
  EXPECT_EQ(a->post("mfa_disable", with({{"totp", ""}})).code(), "cloud_bad_totp");
  EXPECT_EQ(a->post("mfa_state", login).body.at("enabled"), true);
  auto off = a->post("mfa_disable", with({{"totp", cloud_.totp(kEmail)}}));
  ASSERT_EQ(off.status, 200) << off.text;
  EXPECT_EQ(a->post("mfa_state", login).body.at("enabled"), false);
  EXPECT_EQ(a->post("escrow_enable", kLogin).status, 200);
}

}  // namespace
}  // namespace vx::app::testing
