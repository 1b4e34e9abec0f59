// The owner's account as the way back in, in this process with the hand
// clock and the running cloud (the stand-in or the service): the throttle before the
// account's sign-in, which failures count, the key released only to be
// compared, and a backup opened with the released key while the pick keeps it.

#include <gtest/gtest.h>

#include "backup_fixture.hpp"
#include "cloud_fixture.hpp"
#include "commands/groups.hpp"
#include "state/data_changes.hpp"
#include "temp_dir.hpp"
#include "vx/cloud/signed.hpp"
#include "vx/db/backup/restore_inspection.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kEmail = "owner@clinic.test";
constexpr const char* kPassword = "cloud pass";

std::string random_key_base64(std::size_t size) {
  std::vector<std::uint8_t> key(size);
  EXPECT_TRUE(vx::platform::fill_random(key));
  return vx::cloud::testing::standard_base64(key);
}

class EscrowRecovery : public BackupFixture {
 protected:
  std::vector<CommandEntry> commands() override {
    std::vector<CommandEntry> out = backup_commands();
    for (auto group : {restore_commands, escrow_commands})
      for (const CommandEntry& e : group()) out.push_back(e);
    return out;
  }

  void SetUp() override {
    BackupFixture::SetUp();
    ASSERT_TRUE(cloud_.ok());
    state_->cloud = cloud_.client;
    org_ = vx::db::db_org_id(*db_).value();
    auto signer = vx::cloud::load_device_signer(*db_);
    ASSERT_TRUE(signer);
    device_id_ = signer->device_id;
    public_key_ = vx::cloud::testing::standard_base64(signer->public_key);
    ASSERT_TRUE(cloud_.add_account(kEmail, kPassword, org_));
    // The owner leaves the key with the account through the program, whose
    // call introduces this computer.
    auto enabled = call("escrow_enable", login());
    ASSERT_TRUE(enabled.value) << enabled.code;
  }

  static Json login(const std::string& password = kPassword) {
    return {{"email", kEmail}, {"password", password}, {"totp", nullptr}};
  }
  CommandAnswer reset(Json changes = Json::object()) {
    Json args = login();
    args.update(Json{{"username", " SARA "}, {"kind", "pin"}, {"secret", "4321"}});
    args.update(changes);
    return call("auth_reset_owner_secret_account", args);
  }
  // The releases the stand-in recorded; the service keeps no such record to read.
  Json releases() { return cloud_.process.state()["releases"]; }
  bool escrow_holds(const std::string& org_id, const std::string& odk_base64) {
    return cloud_.process.control("escrow", {{"orgId", org_id}, {"odk", odk_base64}}).is_object();
  }

  vx::cloud::testing::TestCloud cloud_;
  std::string org_;
  std::string device_id_;
  std::string public_key_;
};

TEST_F(EscrowRecovery, TheOwnersSecretIsResetAfterTheThrottleAndTheRelease) {
  clear_session_user(*state_);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(reset({{"password", "wrong"}}).code, "cloud_bad_login");
  EXPECT_EQ(reset().code, "too_many_attempts");

  clock_.advance(30s);
  const std::size_t released = cloud_.standin() ? releases().size() : 0;
  // The new secret is judged only once the key proved the account's clinic.
  EXPECT_EQ(reset({{"secret", "123"}}).code, "invalid_pin");
  if (cloud_.standin()) {
    ASSERT_EQ(releases().size(), released + 1);
    EXPECT_EQ(releases().back(), (Json{{"orgId", org_}, {"purpose", "pin_reset"}, {"device", device_id_}}));
  }
  EXPECT_EQ(reset({{"kind", "password"}, {"secret", "short"}}).code, "invalid_password");
  EXPECT_EQ(reset({{"username", "nobody"}}).code, "not_an_owner");
  EXPECT_EQ(reset({{"kind", "code"}}).code, "bridge");

  // None of those three counted: the throttle still lets this one through.
  auto session = reset();
  ASSERT_TRUE(session.value) << session.code << " " << session.message;
  EXPECT_EQ(session.value->at("user").at("username"), "sara");
  EXPECT_EQ(session.value->at("locked"), false);
  ASSERT_TRUE(call("auth_logout").value);
  EXPECT_TRUE(call("auth_login", {{"username", "sara"}, {"secret", "4321"}}).value);
  ASSERT_TRUE(call("auth_logout").value);
  EXPECT_EQ(call("auth_login", {{"username", "sara"}, {"secret", "2580"}}).code, "bad_credentials");

  // An escrow holding another key for this clinic: each try counts, as the
  // old PIN just did. Only the stand-in can be given another key.
  if (cloud_.standin()) {
    ASSERT_TRUE(escrow_holds(org_, random_key_base64(32)));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(reset({{"secret", "9999"}}).code, "recovery_mismatch");
    EXPECT_EQ(reset({{"secret", "9999"}}).code, "too_many_attempts");
    clock_.advance(30s);
  }

  // The owner's release log names this computer for the resets, by the
  // clinic's name for it that its first escrow call introduced it with.
  ASSERT_TRUE(call("auth_login", {{"username", "sara"}, {"secret", "4321"}}).value);
  auto log = call("escrow_log", login());
  ASSERT_TRUE(log.value) << log.code;
  std::vector<std::string> computers;
  for (const Json& event : log.value->at("events")) {
    if (event.value("kind", "") == "release" && event.value("purpose", "") == "pin_reset") {
      computers.push_back(event.value("device_name", "<none>"));
    }
  }
  EXPECT_FALSE(computers.empty());
  for (const std::string& computer : computers) EXPECT_EQ(computer, "Front desk");
}

TEST_F(EscrowRecovery, ABackupIsOpenedWithTheReleasedKeyAndThePickKeepsIt) {
  const fs::path file = saved_backup();
  auto own = pick(file);
  ASSERT_TRUE(own.value) << own.code;
  auto same = call("restore_inspect_owner", login());
  ASSERT_TRUE(same.value) << same.code;
  EXPECT_EQ(same.value->at("needsCode"), false);
  EXPECT_EQ(same.value->at("sameOrg"), true);
  EXPECT_TRUE(same.value->at("info").is_object());
  if (cloud_.standin()) {
    EXPECT_EQ(releases().back(), (Json{{"orgId", org_}, {"purpose", "restore"}, {"device", device_id_}}))
        << "no device object for the clinic's own backup";
  }

  // What a new computer knows: no clinic, nobody signed in.
  db_->set_org_id(std::nullopt);
  clear_session_user(*state_);
  ASSERT_TRUE(pick(file).value);
  const std::string short_key = std::string(vx::db::ESCROW_CODE_PREFIX) + random_key_base64(31);
  EXPECT_EQ(call("restore_inspect", {{"code", short_key}}).code, "backup_wrong_code");

  auto opened = call("restore_inspect_owner", login());
  ASSERT_TRUE(opened.value) << opened.code;
  EXPECT_EQ(opened.value->at("needsCode"), true);
  EXPECT_EQ(opened.value->at("freshInstall"), true);
  EXPECT_EQ(opened.value->at("sameOrg"), false);
  EXPECT_TRUE(opened.value->at("info").is_object());
  if (cloud_.standin()) {
    const Json release = releases().back();
    EXPECT_EQ(release.at("purpose"), "restore");
    EXPECT_EQ(release.at("pubkey"), public_key_);
    EXPECT_FALSE(release.at("deviceName").get<std::string>().empty());
  }

  // Another pick drops the kept key text.
  ASSERT_TRUE(pick(file).value);
  EXPECT_EQ(call("restore_apply", {{"mode", "replace"}}).code, "backup_needs_code");

  // Five failed sign-ins: the sixth call stops before the file is opened.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(call("restore_inspect_owner", login("wrong")).code, "cloud_bad_login");
  fs::rename(file, folder_.root() / "moved.qlbak");
  EXPECT_EQ(call("restore_inspect_owner", login()).code, "too_many_attempts");
  clock_.advance(30s);
  EXPECT_EQ(call("restore_inspect_owner", login()).code, "backup_unreadable");
}

// Without a cloud service nothing is tried, even with no store open.
TEST(EscrowRecoveryClosedStore, WithoutACloudClientTheAccountPathsAreNotConfigured) {
  TempDir folder;
  auto app = make_app();
  ASSERT_NE(app, nullptr);
  auto state = std::make_shared<AppState>(folder.path(), "1.0.0-test");
  app->manage(state);
  Dispatcher dispatcher(*app, escrow_commands());
  ASSERT_EQ(state->db.get(), nullptr);
  auto code_of = [&](const std::string& name, Json args) {
    args.update(Json{{"email", kEmail}, {"password", kPassword}});
    CaughtReply caught;
    std::string text = args.dump();
    Invocation inv{name, Json::parse(text), Caller{}, caught.reply(), text};
    EXPECT_TRUE(dispatcher.dispatch(inv));
    return Json::parse(caught.get().body, nullptr, false).value("code", "");
  };
  EXPECT_EQ(code_of("auth_reset_owner_secret_account", {{"username", "sara"}, {"kind", "pin"}, {"secret", "4321"}}),
            "cloud_not_configured");
  EXPECT_EQ(code_of("vault_recover_owner", Json::object()), "cloud_not_configured");
}

}  // namespace
}  // namespace vx::app::testing
