// The update commands of the real program, headless, with the test feed
// settings pointing at the cloud stand-in: the status answer, the check's
// outcomes and notes, its log lines, and that neither needs a session.

#include <gtest/gtest.h>

#include <fstream>

#include "data_fixture.hpp"
#include "running_program.hpp"
#include "update_feed_fixture.hpp"
#include "vx/diag/redact.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Clock = std::chrono::system_clock;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

class UpdateCommandsProcess : public FeedSuite {
 protected:
  void SetUp() override {
    FeedSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(serve_feed(*cloud_, ""));
  }

  fs::path data() const { return root_.path() / "Quillora"; }

  std::unique_ptr<Running> start(std::optional<std::string> pubkey = std::nullopt) {
    auto running = std::make_unique<Running>(
        root_.path(), std::vector<std::string>{"QUILLORA_MACHINE_KEY=" + (root_.path() / "machine.key").string(),
                                               "QUILLORA_UPDATE_ENDPOINT=" + feed_endpoint(*cloud_),
                                               "QUILLORA_UPDATE_PUBKEY=" + pubkey.value_or(keys_->public_key_base64()),
                                               "QUILLORA_CLOUD_CA=" + cloud_->ca_file()});
    EXPECT_TRUE(running->ready());
    return running;
  }

  std::vector<std::string> update_lines() const { return update_log_lines(data()); }

  TempDir root_;
};

Json status_of(const std::string& version, bool configured, Json available, bool scheduled, Json last_check,
               Json last_error, Json just_updated, Json installed = nullptr) {
  Json s = Json::object();
  s["currentVersion"] = version;
  s["configured"] = configured;
  s["available"] = std::move(available);
  s["scheduledOnClose"] = scheduled;
  s["lastCheckMs"] = std::move(last_check);
  s["lastError"] = std::move(last_error);
  s["justUpdated"] = std::move(just_updated);
  s["installed"] = std::move(installed);
  return s;
}

TEST_F(UpdateCommandsProcess, BeforeAnyCheckAndAfterAnAppliedUpdate) {
  write_file(data() / "pre-update" / "pre-update.json",
             R"({"from":"0.9.0","to":"1.0.0-rc.2","backup":"pre-update-0.9.0-to-1.0.0-rc.2-1.qlbak","at_ms":1})");
  auto app = start();
  const Answer status = app->post("update_status");
  ASSERT_EQ(status.status, 200) << status.text;
  // Eight keys in order, null for what is absent: whether this copy is
  // installed is not known before a check found a release.
  EXPECT_EQ(status.text, R"({"currentVersion":"1.0.0-rc.2","configured":true,"available":null,)"
                         R"("scheduledOnClose":false,"lastCheckMs":null,"lastError":null,"justUpdated":"1.0.0-rc.2",)"
                         R"("installed":null})");
  EXPECT_FALSE(fs::exists(data() / "pre-update" / "pre-update.json"));
  const Answer acked = app->post("update_ack_updated");
  ASSERT_EQ(acked.status, 200);
  EXPECT_EQ(acked.body["justUpdated"], nullptr);
  EXPECT_EQ(app->post("update_status").body["justUpdated"], nullptr);
  // Acknowledging again changes nothing and answers the status.
  EXPECT_EQ(app->post("update_ack_updated").text, app->post("update_status").text);
  EXPECT_EQ(update_lines(), std::vector<std::string>{"INFO  update updated from=0.9.0 to=1.0.0-rc.2"});
}

TEST_F(UpdateCommandsProcess, EachNotesFormGivesItsExactAnswer) {
  auto app = start();
  const struct {
    const char* name;
    std::optional<std::string> notes;
    const char* en;
    const char* ar;
  } cases[] = {
      {"an object of both", R"({"en":"Faster \"search\"","ar":"بحث أسرع"})", "Faster \"search\"", "بحث أسرع"},
      {"en only", R"({"en":"Faster"})", "Faster", ""},
      {"en a number, ar null", R"( {"en":1,"ar":null} )", "", ""},
      {"plain text", "Faster search", "Faster search", "Faster search"},
      {"a JSON string", R"("Faster")", R"("Faster")", R"("Faster")"},
      {"none", std::nullopt, "", ""},
  };
  int n = 1;
  for (const auto& c : cases) {
    const std::string version = "9.0." + std::to_string(n++);
    ASSERT_TRUE(publish_release(*cloud_, *keys_, c.notes ? release(version).with_notes(*c.notes) : release(version)));
    const std::int64_t before = now_ms();
    const Answer checked = app->post("update_check");
    ASSERT_EQ(checked.status, 200) << c.name;
    Json answer = checked.body;
    EXPECT_GE(answer["lastCheckMs"].get<std::int64_t>(), before) << c.name;
    answer["lastCheckMs"] = 0;
    // The program runs from the build folder, which is no installation.
    EXPECT_EQ(answer, status_of("1.0.0-rc.2", true,
                                {{"version", version}, {"notesEn", c.en}, {"notesAr", c.ar}, {"date", nullptr}},
                                false, 0, nullptr, nullptr, false))
        << c.name;
  }
  ASSERT_TRUE(publish_release(*cloud_, *keys_, release("9.1.0").with_date("2025-03-01T07:05:00Z")));
  EXPECT_EQ(app->post("update_check").body["available"]["date"], "2025-03-01 7:05:00.0 +00:00:00");
  EXPECT_EQ(update_lines().back(), "INFO  update available version=9.1.0");
}

TEST_F(UpdateCommandsProcess, AFailureAfterASuccessKeepsTheReleaseAndTheCheckTimeIsItsStart) {
  auto app = start();
  ASSERT_TRUE(publish_release(*cloud_, *keys_, release("9.0.0")));
  ASSERT_EQ(app->post("update_check").body["available"]["version"], "9.0.0");
  ASSERT_TRUE(cloud_->fault("feed-manifest", "status", {{"status", 502}}));
  const Answer failed = app->post("update_check");
  EXPECT_EQ(failed.body["available"]["version"], "9.0.0");
  EXPECT_EQ(failed.body["lastError"], "update_offline");
  EXPECT_EQ(update_lines(),
            (std::vector<std::string>{
                "INFO  update available version=9.0.0",
                "WARN  update " + vx::diag::redact_log_text("check failed kind=network status=502 address=" +
                                                            feed_endpoint(*cloud_))}));
  // A slow feed: the time kept is when the check started.
  ASSERT_TRUE(cloud_->fault("feed-manifest", "delay", {{"ms", 2'000}}));
  const std::int64_t called = now_ms();
  const Answer slow = app->post("update_check");
  const std::int64_t answered = now_ms();
  ASSERT_GE(answered - called, 2'000);
  // Not after the call was made, and at least the feed's delay before the
  // answer, however long a loaded machine took to start the check.
  const std::int64_t kept = slow.body["lastCheckMs"].get<std::int64_t>();
  EXPECT_GE(kept, called);
  EXPECT_LE(kept, answered - 2'000);
  EXPECT_EQ(slow.body["lastError"], nullptr);
}

TEST_F(UpdateCommandsProcess, AKeyOf20BytesIsNotConfiguredAndAsksNothing) {
  const std::int64_t before = feed_requests(*cloud_);
  {
    auto app = start(std::string(20, 'k'));
    const Answer checked = app->post("update_check");
    ASSERT_EQ(checked.status, 200);
    EXPECT_EQ(checked.body, status_of("1.0.0-rc.2", false, nullptr, false, nullptr, nullptr, nullptr));
  }
  EXPECT_EQ(feed_requests(*cloud_), before);
  // One byte more counts as configured; a key that does not read fails the
  // check as a signature failure, not as the connection's.
  auto app = start(std::string(21, 'k'));
  const Answer checked = app->post("update_check");
  EXPECT_EQ(checked.body["configured"], true);
  EXPECT_EQ(checked.body["lastError"], "update_signature");
  EXPECT_EQ(update_lines().back(), "WARN  update check failed kind=signature");
}

TEST_F(UpdateCommandsProcess, AllAnswerBeforeSignInAndWhileLocked) {
  auto app = start();
  ASSERT_TRUE(publish_release(*cloud_, *keys_, release("9.0.0")));
  for (const char* command : {"update_status", "update_check", "update_ack_updated"}) {
    EXPECT_EQ(app->post(command).status, 200) << command;
  }
  ASSERT_EQ(app->post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", "482913")}}).status,
            200);
  ASSERT_EQ(app->post("auth_lock").status, 200);
  ASSERT_EQ(app->post("procedure_categories_list", {{"includeInactive", true}}).code(), "locked");
  for (const char* command : {"update_status", "update_check", "update_ack_updated"}) {
    const Answer answer = app->post(command);
    EXPECT_EQ(answer.status, 200) << command;
    EXPECT_EQ(answer.body["available"]["version"], "9.0.0") << command;
  }
}

// Run from the build folder, the program says it is not installed once a
// check found a release, and refuses an install as such, before any backup.
TEST_F(UpdateCommandsProcess, OutsideAnInstallationTheStatusSaysSoAndTheInstallIsRefusedAsSuch) {
  auto app = start();
  ASSERT_EQ(app->post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", "482913")}}).status,
            200);
  ASSERT_EQ(app->post("recovery_skip").status, 200);
  EXPECT_EQ(app->post("update_check").body["installed"], nullptr) << "no release, nothing asked";
  ASSERT_TRUE(publish_release(*cloud_, *keys_, release("9.0.0")));
  const Answer checked = app->post("update_check");
  ASSERT_EQ(checked.body["available"]["version"], "9.0.0");
  EXPECT_EQ(checked.body["installed"], false);
  EXPECT_EQ(app->post("update_status").body["installed"], false);
  const std::int64_t requests = feed_requests(*cloud_);
  EXPECT_EQ(app->post("update_install_now").code(), "update_not_installed");
  EXPECT_EQ(feed_requests(*cloud_), requests);
  EXPECT_FALSE(std::filesystem::exists(data() / "pre-update" / "pre-update.json"));
  EXPECT_EQ(app->post("update_status").body["installed"], false);
}

TEST_F(UpdateCommandsProcess, OutsideAnInstallationTheInstallAtCloseFailsAndTheProgramEndsWithZero) {
  auto app = start();
  ASSERT_EQ(app->post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", "482913")}}).status,
            200);
  ASSERT_EQ(app->post("recovery_skip").status, 200);
  ASSERT_TRUE(publish_release(*cloud_, *keys_, release("9.0.0")));
  ASSERT_EQ(app->post("update_check").body["available"]["version"], "9.0.0");
  ASSERT_EQ(app->post("update_schedule", {{"onClose", true}}).body["scheduledOnClose"], true);
  // The build tree is no installation: nothing is asked of the feed, no
  // pre-update backup is written for an install that cannot happen, and the
  // close goes on to its end all the same.
  const std::int64_t requests = feed_requests(*cloud_);
  EXPECT_EQ(app->stop(), 0);
  EXPECT_EQ(feed_requests(*cloud_), requests);
  EXPECT_EQ(update_lines(), (std::vector<std::string>{
                                "INFO  update available version=9.0.0",
                                "WARN  update not installable: install: this program does not run from an installation",
                                "ERROR update install failed kind=other"}));
  EXPECT_FALSE(std::filesystem::exists(data() / "pre-update" / "pre-update.json"));
}

}  // namespace
}  // namespace vx::app
