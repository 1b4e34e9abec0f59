// The sync status, policy, "Sync now" and history commands of the real
// program over its transport: the status of a fresh clinic as sent, a saved
// policy kept byte for byte across a restart, malformed policies refused by
// the bridge, "Sync now" without a relay sending no event, and a computer
// the clinic removed from the cloud service told so, with its last good run
// kept across starts.

#include <gtest/gtest.h>

#include <regex>

#include "cloud_fixture.hpp"
#include "enrolled_clinic.hpp"
#include "running_program.hpp"
#include "sync_runs.hpp"
#include "temp_dir.hpp"

namespace vx::app::testing {
namespace {

TEST(SyncStatusProcess, StatusPolicyAndSyncNowOverTheTransport) {
  TempDir root;
  ::setenv("QUILLORA_MACHINE_KEY", (root.path() / "machine.key").c_str(), 1);
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة", "Clinic", "2580")}}).status, 200);
  ASSERT_EQ(app.post("recovery_sheet").status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  auto events = app.events();
  ASSERT_TRUE(events->open());

  auto status = app.post("sync_status");
  ASSERT_EQ(status.status, 200) << status.text;
  // The member names in their order, with the values that vary by run masked.
  const std::string device = status.body.at("devices").at(0).at("id");
  const std::string named = std::regex_replace(status.text, std::regex(device), "D");
  // Both sides masked alike: the clock's lead, read from the answer, may itself be long.
  const auto masked = [](const std::string& text) { return std::regex_replace(text, std::regex(R"(-?[0-9]{4,})"), "N"); };
  EXPECT_EQ(masked(named),
            masked(R"({"relay":"none","dev":false,"devRelayFolder":null,)"
            R"("policy":{"enabled":true,"pollSecs":60,"slowPollSecs":300,"slowAfterSecs":600,"debounceSecs":5,"offHoursPollSecs":900},)"
            R"("busy":false,"online":true,"failures":0,"lastRunAt":null,"lastSuccessAt":null,"lastError":null,)"
            R"("nextDueAt":N,"last":null,"clockWarnings":[],"lastFileExportAt":null,"lastFileImportAt":null,)"
            R"("counts":{"overwritten":0,"schedule":0,"numbers":0,"duplicates":0},)"
            R"("devices":[{"id":"D","name":"Reception","isThisDevice":true,"status":"active","lastSeenAt":N,)"
            R"("appVersion":)" + status.body.at("devices").at(0).at("appVersion").dump() +
                R"(,"joinedAt":N,"isFormerThisDevice":false,"restoredAs":null}],"quarantined":[],"ownClockAheadMs":null,)"
                R"("clockHealth":{"hlcAheadMs":)" + status.body.at("clockHealth").at("hlcAheadMs").dump() +
                R"(,"unsyncedFutureEntries":0,"syncedFutureEntries":0},"restoredFrom":null})"));

  const char* refused[] = {
      R"({"policy":{"enabled":true,"pollSecs":60.5,"slowPollSecs":300,"slowAfterSecs":600,"debounceSecs":5}})",
      R"({"policy":{"enabled":true,"pollSecs":"60","slowPollSecs":300,"slowAfterSecs":600,"debounceSecs":5}})",
      R"({"policy":{"enabled":true,"pollSecs":-1,"slowPollSecs":300,"slowAfterSecs":600,"debounceSecs":5}})",
      R"({"policy":{"enabled":true,"pollSecs":60,"slowPollSecs":300,"slowAfterSecs":600}})",
      R"({"policy":{"enabled":true,"pollSecs":60,"pollSecs":61,"slowPollSecs":300,"slowAfterSecs":600,"debounceSecs":5}})",
  };
  for (const char* body : refused) EXPECT_EQ(app.post_text("sync_policy_save", body).status, 400) << body;
  auto saved = app.post_text(
      "sync_policy_save",
      R"({"policy":{"slowAfterSecs":10,"debounceSecs":0,"pollSecs":5,"slowPollSecs":9,"enabled":false,"x":1}})");
  ASSERT_EQ(saved.status, 200) << saved.text;
  const std::string stored =
      R"({"enabled":false,"pollSecs":15,"slowPollSecs":15,"slowAfterSecs":60,"debounceSecs":1,"offHoursPollSecs":900})";
  EXPECT_NE(saved.text.find(R"("policy":)" + stored + R"(,"busy")"), std::string::npos) << saved.text;
  EXPECT_NE(saved.text.find(R"("nextDueAt":null)"), std::string::npos);

  auto now = app.post("sync_run_now");
  EXPECT_EQ(now.text, R"({"code":"sync_not_configured","message":"validation failed: sync_not_configured"})");
  EXPECT_EQ(app.post("sync_runs", {{"limit", 15}}).text, "[]");
  EXPECT_EQ(app.post_text("sync_runs", R"({"limit":-1})").status, 400);
  while (auto e = events->next(std::chrono::milliseconds(300))) EXPECT_NE(e->name, "sync-status");

  ASSERT_TRUE(app.restart());
  ASSERT_EQ(app.post("auth_login", {{"username", "owner"}, {"secret", "2580"}}).status, 200);
  auto again = app.post("sync_status");
  EXPECT_NE(again.text.find(R"("policy":)" + stored + R"(,"busy")"), std::string::npos) << again.text;
  ::unsetenv("QUILLORA_MACHINE_KEY");
}

TEST(SyncStatusProcess, ARemovedComputerIsToldSoAndKeepsItsLastGoodRun) {
  vx::cloud::testing::TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  // The service removes a computer by its operator's command; the stand-in answers as it then does.
  VX_NEEDS_STANDIN(cloud);
  TempDir root;
  const EnrolledClinic clinic =
      set_up_enrolled_clinic(root.path(), cloud, kOwnerPin, "owner@clinic.test", "cloud pass");
  ASSERT_FALSE(clinic.org_id.empty());
  ::unsetenv("QUILLORA_MACHINE_KEY");  // set by the store opened beside; the program is told its own
  const auto sign_in = [](Running& app) {
    return app.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status == 200;
  };

  Json synced_at;
  {
    Running app(root.path(), cloud.program_env());
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(sign_in(app));
    ASSERT_TRUE(start_up_sync_ended(app));
    synced_at = app.post("sync_status").body.at("lastSuccessAt");
    ASSERT_TRUE(synced_at.is_number_integer());
  }
  {
    // Without the cloud no run takes place: the time shown is the one kept.
    Running app(root.path(), {});
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(sign_in(app));
    EXPECT_EQ(app.post("sync_status").body.at("lastSuccessAt"), synced_at);
  }

  ASSERT_TRUE(cloud.process.fault("sync-pull", "status", {{"status", 401}, {"body", R"({"error":"device_revoked"})"}}, 1000));
  Running app(root.path(), cloud.program_env());
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(sign_in(app));
  Answer status;
  ASSERT_TRUE(start_up_sync_over(app, status)) << status.text;
  EXPECT_EQ(status.body.at("lastError"), "cloud_device_revoked");
  EXPECT_EQ(status.body.at("online"), false);
  EXPECT_EQ(status.body.at("lastSuccessAt"), synced_at);
  Json own;
  for (const Json& device : status.body.at("devices"))
    if (device.at("isThisDevice") == true) own = device;
  EXPECT_EQ(own.value("id", ""), clinic.device_id);
  EXPECT_EQ(own.value("status", ""), "revoked") << status.text;

  // The mark is the store's: it stands after a start without the cloud.
  app.stop();
  Running again(root.path(), {});
  ASSERT_TRUE(again.ready());
  ASSERT_TRUE(sign_in(again));
  auto later = again.post("sync_status");
  EXPECT_NE(later.text.find(R"("isThisDevice":true,"status":"revoked")"), std::string::npos) << later.text;
}

}  // namespace
}  // namespace vx::app::testing
