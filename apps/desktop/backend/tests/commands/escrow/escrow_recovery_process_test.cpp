// Back into the clinic with the owner's account, with the real program over
// its transport and the running cloud (the stand-in or the service): the sign-in throttle
// that stops a reset before anything is sent, this computer's database opened
// with the key released to a one-time identity, and another installation's
// backup restored on a fresh computer. The logs keep none of the secrets.

#include <gtest/gtest.h>

#include <regex>

#include "owner_cloud_clinic.hpp"
#include "program_logs.hpp"
#include "scripted_dialogs.hpp"
#include "store_beside.hpp"
#include "sync_runs.hpp"
#include "temp_dir.hpp"
#include "vx/core/hex.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;

const std::regex kUuid7("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

Json login(const std::string& password = kOwnerPassword) {
  return {{"email", kOwnerEmail}, {"password", password}, {"totp", nullptr}};
}

std::string file_text(const fs::path& p) {
  return vx::platform::read_file_text(p, "test file", 1 << 20).value_or("<missing>");
}

class EscrowRecoveryProcess : public OwnerCloudClinic {
 protected:
  void SetUp() override {
    OwnerCloudClinic::SetUp();
    if (HasFatalFailure()) return;
    Beside store(root_.path());
    ASSERT_TRUE(store.open());
    device_id_ = store.text("SELECT device_id FROM local_device");
    odk_ = vx::cloud::testing::standard_base64(*vx::core::from_hex(store.text("SELECT lower(hex(odk)) FROM org_keys")));
    public_key_ = vx::cloud::testing::standard_base64(vx::cloud::load_device_signer(store.db())->public_key);
  }
  void TearDown() override {
    OwnerCloudClinic::TearDown();
    // Nothing the owner typed or the service handed out reaches the logs.
    const std::string logs = all_logs(data());
    for (const std::string& secret : {std::string(kOwnerPassword), odk_, std::string("escrow-odk:"), std::string("Bearer")})
      EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
  }

  fs::path data() const { return root_.path() / "Quillora"; }
  std::vector<std::string> env(std::vector<std::string> more = {}) const {
    std::vector<std::string> out = cloud_.program_env();
    out.insert(out.end(), more.begin(), more.end());
    return out;
  }
  // The owner signs in on this computer and leaves the key with the account.
  void deposit_key(Running& a) {
    ASSERT_EQ(a.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
    auto enabled = a.post("escrow_enable", login());
    ASSERT_EQ(enabled.status, 200) << enabled.text;
  }
  // What the stand-in counted and recorded; the service keeps no such record to read.
  Json standin_state() { return cloud_.process.state(); }
  std::int64_t sign_ins() { return standin_state()["requests"].value("auth-token", std::int64_t{0}); }
  Json releases() { return standin_state()["releases"]; }

  std::string device_id_, odk_, public_key_;
};

TEST_F(EscrowRecoveryProcess, FiveFailedSignInsStopTheResetBeforeAnythingIsSent) {
  Running a(root_.path(), env());
  ASSERT_TRUE(a.ready());
  deposit_key(a);
  ASSERT_EQ(a.post("auth_logout").status, 200);
  Json args = login("wrong");
  args.update(Json{{"username", "owner"}, {"kind", "pin"}, {"secret", "2468"}});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.post("auth_reset_owner_secret_account", args).code(), "cloud_bad_login");
  const std::int64_t sent = cloud_.standin() ? sign_ins() : 0;
  const std::size_t released = cloud_.standin() ? releases().size() : 0;
  args["password"] = kOwnerPassword;
  EXPECT_EQ(a.post("auth_reset_owner_secret_account", args).code(), "too_many_attempts");
  if (cloud_.standin()) {
    EXPECT_EQ(sign_ins(), sent);
    EXPECT_EQ(releases().size(), released);
  }
}

TEST_F(EscrowRecoveryProcess, AnotherMachineKeyOpensTheDatabaseThroughTheOwnersAccount) {
  {
    Running a(root_.path(), env());
    ASSERT_TRUE(a.ready());
    deposit_key(a);
  }
  const fs::path key_file = data() / "keys" / "db.key";
  const fs::path old_key = data() / "keys" / "db.key.old";
  const fs::path recovery = data() / "db" / "dental.db.recovery";
  const std::string sealed_here = file_text(key_file);
  const std::string recovery_text = file_text(recovery);
  Running app(root_.path(), env({"QUILLORA_MACHINE_KEY=" + (root_.path() / "other.key").string()}));
  ASSERT_TRUE(app.ready());
  EXPECT_EQ(app.post("bootstrap").body.at("startup").at("kind"), "needsRecoveryCode");

  // Without a usable recovery file nothing is asked and nothing counts.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = recovery_text;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
  };
  const Case cases[] = {
      {"no file", std::nullopt},
      {"a format one character off", replaced("tallow-mere-db-key-recovery", "tallow-mere-db-key-recoverz")},
      {"version 2", replaced("\"v\": 1", "\"v\": 2")},
      {"not JSON", recovery_text.substr(0, 40)},
  };
  const std::int64_t sent = cloud_.standin() ? sign_ins() : 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(recovery);
    if (c.file) std::ofstream(recovery, std::ios::binary) << *c.file;
    EXPECT_EQ(app.post("vault_recover_owner", login()).code(), "no_recovery_file");
  }
  if (cloud_.standin()) {
    EXPECT_EQ(sign_ins(), sent);
  }
  std::ofstream(recovery, std::ios::binary) << recovery_text;

  EXPECT_EQ(app.post("vault_recover_owner", login("wrong")).code(), "cloud_bad_login");
  if (cloud_.standin()) {
    // The key of another clinic (which only the stand-in can be given in
    // place of the deposit): refused, and the key files stay byte for byte.
    std::vector<std::uint8_t> stranger(32, 7);
    ASSERT_TRUE(cloud_.seed_escrow(org_, vx::cloud::testing::standard_base64(stranger), device_signer()));
    EXPECT_EQ(app.post("vault_recover_owner", login()).code(), "recovery_mismatch");
    EXPECT_EQ(file_text(key_file), sealed_here);
    EXPECT_EQ(file_text(recovery), recovery_text);
    EXPECT_FALSE(fs::exists(old_key));
    ASSERT_TRUE(cloud_.seed_escrow(org_, odk_, device_signer()));
  }
  auto opened = app.post("vault_recover_owner", login());
  ASSERT_EQ(opened.status, 200) << opened.text;
  EXPECT_EQ(opened.text, "null");
  EXPECT_EQ(app.post("bootstrap").body.at("startup"), Json({{"kind", "ready"}}));
  std::string one_time;
  if (cloud_.standin()) {
    const Json release = releases().back();
    EXPECT_EQ(release.at("purpose"), "db_recovery");
    EXPECT_EQ(release.at("orgId"), org_);
    one_time = release.at("device");
    EXPECT_TRUE(std::regex_match(one_time, kUuid7)) << one_time;
    EXPECT_NE(one_time, device_id_);
    EXPECT_NE(release.at("pubkey"), public_key_);
  }
  EXPECT_EQ(file_text(old_key), sealed_here);
  EXPECT_NE(file_text(key_file), sealed_here);

  // Open already: the key is still released, then refused.
  const std::size_t released = cloud_.standin() ? releases().size() : 0;
  EXPECT_EQ(app.post("vault_recover_owner", login()).code(), "forbidden");
  if (cloud_.standin()) {
    EXPECT_EQ(releases().size(), released + 1);
    EXPECT_NE(releases().back().at("device"), one_time);
  }
  // The one wrong password counted: four more and the throttle holds.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(app.post("vault_recover_owner", login("wrong")).code(), "cloud_bad_login");
  EXPECT_EQ(app.post("vault_recover_owner", login()).code(), "too_many_attempts");

  ASSERT_TRUE(app.restart());
  EXPECT_EQ(app.post("bootstrap").body.at("startup"), Json({{"kind", "ready"}}));
  EXPECT_EQ(app.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);

  // The device's signing seed stays sealed to the first computer's key: every
  // call it would sign says so with its own code, not as an internal failure.
  // Its start-up run meets the lost key too; the calls below must not meet
  // that run still going (sync_busy).
  Answer start_up;
  ASSERT_TRUE(start_up_sync_over(app, start_up)) << start_up.text;
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"escrow_overview", Json::object()}, {"diag_send", Json::object()}, {"escrow_log", login()},
           {"recovery_regenerate", login()}, {"sync_run_now", Json::object()}}) {
    auto refused = app.post(command, args);
    EXPECT_EQ(refused.status, 422) << command << " " << refused.text;
    EXPECT_EQ(refused.code(), "cloud_device_key_lost") << command << " " << refused.text;
  }
  // The run history holds it once; another run adds nothing and the ticker stops.
  const auto lost_runs = [&] {
    int n = 0;
    for (const auto& run : app.post("sync_runs", {{"limit", 100}}).body)
      n += run.at("error") == "cloud_device_key_lost" ? 1 : 0;
    return n;
  };
  const int recorded = lost_runs();
  EXPECT_GE(recorded, 1);
  EXPECT_EQ(app.post("sync_run_now").code(), "cloud_device_key_lost");
  EXPECT_EQ(lost_runs(), recorded);
  EXPECT_EQ(app.post("sync_status").body.at("lastError"), "cloud_device_key_lost");
  EXPECT_TRUE(app.post("sync_status").body.at("nextDueAt").is_null());
}

TEST_F(EscrowRecoveryProcess, WithoutAKeyFileNoneIsKeptAsTheOldOne) {
  {
    Running a(root_.path(), env());
    ASSERT_TRUE(a.ready());
    deposit_key(a);
  }
  fs::remove(data() / "keys" / "db.key");
  Running app(root_.path(), env());
  ASSERT_TRUE(app.ready());
  EXPECT_EQ(app.post("bootstrap").body.at("startup").at("reason"), "keyMissing");
  auto opened = app.post("vault_recover_owner", login());
  ASSERT_EQ(opened.status, 200) << opened.text;
  EXPECT_TRUE(fs::exists(data() / "keys" / "db.key"));
  EXPECT_FALSE(fs::exists(data() / "keys" / "db.key.old"));
}

TEST_F(EscrowRecoveryProcess, AFreshComputerRestoresAnotherInstallationsBackup) {
  const fs::path file = root_.path() / "monday.qlbak";
  {
    const ProgramDialogs dialogs(root_.path());
    Running a(root_.path(), env(dialogs.env()));
    ASSERT_TRUE(a.ready());
    deposit_key(a);
    ASSERT_EQ(a.post("patients_create", {{"input", {{"nameEn", "Amal Hassan"}, {"phones", Json::array()}}}}).status,
              200);
    dialogs.answer(file);
    ASSERT_EQ(a.post("backup_save_as", {{"title", "Save"}}).status, 200);
  }

  TempDir other;
  const ProgramDialogs there(other.path());
  Running fresh(other.path(), env(there.env()));
  ASSERT_TRUE(fresh.ready());
  there.answer(file);
  auto picked = fresh.post("restore_pick", {{"title", "Choose a backup file"}});
  ASSERT_EQ(picked.status, 200) << picked.text;
  EXPECT_EQ(picked.body.at("needsCode"), true);
  EXPECT_TRUE(picked.body.at("info").is_null());

  // Another clinic's account: the service refuses, the pick stays as it was.
  ASSERT_TRUE(cloud_.add_account("other@clinic.test", kOwnerPassword, "org-x"));
  const vx::cloud::DeviceSigner at_x = vx::cloud::testing::new_test_signer();
  ASSERT_TRUE(cloud_.enrol(at_x, "org-x"));
  ASSERT_TRUE(cloud_.seed_escrow("org-x", odk_, at_x));
  Json other_login = login();
  other_login["email"] = "other@clinic.test";
  EXPECT_EQ(fresh.post("restore_inspect_owner", other_login).code(), "cloud_org_not_yours");
  EXPECT_EQ(fresh.post("restore_apply", {{"mode", "replace"}, {"confirm", nullptr}}).code(), "backup_needs_code");

  auto opened = fresh.post("restore_inspect_owner", login());
  ASSERT_EQ(opened.status, 200) << opened.text;
  EXPECT_EQ(opened.body.at("freshInstall"), true);
  EXPECT_EQ(opened.body.at("needsCode"), true);
  EXPECT_EQ(opened.body.at("info").at("counts").at("patients"), 1);
  // The service did not know this computer: the release introduced it.
  if (cloud_.standin()) {
    const Json release = releases().back();
    EXPECT_EQ(release.at("purpose"), "restore");
    EXPECT_NE(release.at("device"), device_id_);
    EXPECT_TRUE(release.at("pubkey").is_string());
    EXPECT_FALSE(release.at("deviceName").get<std::string>().empty());
  }

  auto applied = fresh.post("restore_apply", {{"mode", "replace"}, {"confirm", nullptr}, {"deviceName", "Reception"}});
  ASSERT_EQ(applied.status, 200) << applied.text;
  EXPECT_EQ(applied.body.at("restart"), true);
  ASSERT_TRUE(fresh.restart());
  EXPECT_EQ(fresh.post("bootstrap").body.at("setupState"), "complete");
  ASSERT_EQ(fresh.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
  EXPECT_EQ(fresh.post("patients_search", {{"query", ""}}).body.at("items").size(), 1u);
  const std::string logs = all_logs(other.path() / "Quillora");
  EXPECT_EQ(logs.find("escrow-odk:"), std::string::npos);
  EXPECT_EQ(logs.find(kOwnerPassword), std::string::npos);
}

}  // namespace
}  // namespace vx::app::testing
