// The install in this process over a scripted updater: its refusals, the
// pre-update backup before any request, the log lines of each outcome and
// the one-install-at-a-time flag.

#include "updater/install_update.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "backup_fixture.hpp"
#include "commands/groups.hpp"
#include "updater/update_check.hpp"
#include "vx/diag/test_log.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Result = std::expected<void, std::string>;

// What the scripted updater does with a download: the texts of its outcome,
// whether the last byte arrives first, and whether it waits to be let go.
struct Script {
  std::mutex mutex;
  std::condition_variable changed;
  bool arrives = true;
  Result result;
  bool hold = false;
  bool entered = false;
  int downloads = 0;
  std::optional<std::string> refusal;  // what cannot_install answers
};

class ScriptedUpdater final : public Updater {
 public:
  explicit ScriptedUpdater(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  std::expected<std::shared_ptr<const ReleaseHandle>, std::string> check() override {
    return std::shared_ptr<const ReleaseHandle>();
  }
  std::expected<Installed, std::string> download_and_install(const ReleaseHandle&,
                                                             const std::function<void()>& arrived) override {
    std::unique_lock lock(script_->mutex);
    ++script_->downloads;
    script_->entered = true;
    script_->changed.notify_all();
    script_->changed.wait(lock, [this] { return !script_->hold; });
    if (script_->arrives) arrived();
    if (!script_->result) return std::unexpected(script_->result.error());
    return Installed{};
  }
  std::optional<std::string> cannot_install() const override {
    std::lock_guard lock(script_->mutex);
    return script_->refusal;
  }

 private:
  std::shared_ptr<Script> script_;
};

class InstallUpdate : public BackupFixture {
 protected:
  std::vector<CommandEntry> commands() override {
    std::vector<CommandEntry> table = support_commands();
    for (const CommandEntry& e : auth_commands()) table.push_back(e);
    return table;
  }

  void SetUp() override {
    BackupFixture::SetUp();
    auto shell = std::make_shared<UpdaterShell>();
    shell->settings = {{"endpoints", {"https://127.0.0.1:1/latest.json"}}, {"pubkey", std::string(152, 'A')}};
    shell->build = [script = script_](const nlohmann::json&, std::chrono::nanoseconds)
        -> std::expected<std::unique_ptr<Updater>, std::string> { return std::make_unique<ScriptedUpdater>(script); };
    ASSERT_TRUE(app_->manage(shell));
  }

  void hold_release(const std::string& version) {
    ReleaseHandle release;
    release.release.version = version;
    auto handle = std::make_shared<const ReleaseHandle>(std::move(release));
    record_check_outcome(*state_, 1, handle);
  }
  bool installing() {
    std::lock_guard lock(state_->updates_mutex);
    return state_->updates.installing;
  }
  std::vector<std::string> update_lines() const {
    std::vector<std::string> out;
    for (const std::string& line : log_.lines()) {
      const std::size_t at = line.find(" update ");
      if (at != std::string::npos) out.push_back(line.substr(at - 5));
    }
    return out;
  }

  std::shared_ptr<Script> script_ = std::make_shared<Script>();
  vx::diag::TestLog log_;
};

TEST_F(InstallUpdate, EachOutcomeWritesItsLines) {
  const struct {
    const char* name;
    bool arrives;
    Result result;
    const char* code;
    std::vector<std::string> lines;
  } cases[] = {
      {"installed", true, {}, "", {"INFO  update downloading", "INFO  update installing"}},
      {"a download that times out", false, std::unexpected(std::string("network error: receive (curl error 28) timed out")),
       "update_failed", {"INFO  update downloading", "ERROR update install failed kind=timeout"}},
      {"a signature that does not match", true, std::unexpected(std::string("signature: the file does not verify")),
       "update_signature", {"INFO  update downloading", "INFO  update installing", "ERROR update install failed kind=signature"}},
      {"an archive the feed no longer has", false,
       std::unexpected(std::string("network error: the server answered status 404 at https://updates.example/q.tar.zst")),
       "update_failed",
       {"INFO  update downloading",
        "ERROR update install failed kind=network status=404 address=https://updates.example/q.tar.zst"}},
  };
  for (const auto& c : cases) {
    const std::size_t before = update_lines().size();
    hold_release("9.0.0");
    {
      std::lock_guard lock(script_->mutex);
      script_->arrives = c.arrives;
      script_->result = c.result;
    }
    auto answer = call("update_install_now");
    EXPECT_EQ(answer.code, c.code) << c.name;
    if (!*c.code) {
      EXPECT_EQ(answer.value, nlohmann::json(nullptr)) << c.name;
    }
    const std::vector<std::string> all = update_lines();
    std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    std::vector<std::string> expected = {"INFO  update available version=9.0.0", "INFO  update pre-update backup written"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(lines, expected) << c.name;
    EXPECT_FALSE(installing()) << c.name;
    // The found release stays for another try.
    auto status = call("update_status");
    EXPECT_EQ(status.value->at("available").at("version"), "9.0.0") << c.name;
    EXPECT_EQ(status.value->at("lastError"), nullptr) << c.name;
  }
}

TEST_F(InstallUpdate, RefusalsComeBeforeAnyBackupOrRequest) {
  // Nothing found yet.
  EXPECT_EQ(call("update_install_now").code, "update_none");
  // An install under way comes first, even without a release.
  {
    std::lock_guard lock(state_->updates_mutex);
    state_->updates.installing = true;
  }
  EXPECT_EQ(call("update_install_now").code, "update_busy");
  {
    std::lock_guard lock(state_->updates_mutex);
    state_->updates.installing = false;
  }
  hold_release("9.0.0");
  // The session gate comes before the flag.
  ASSERT_TRUE(call("auth_lock").value);
  EXPECT_EQ(call("update_install_now").code, "locked");
  EXPECT_FALSE(installing());
  sign_in_as(owner());
  // A backup that fails stops the install before the download.
  {
    std::lock_guard lock(state_->db_key_mutex);
    state_->db_key.reset();
  }
  EXPECT_EQ(call("update_install_now").code, "unavailable");
  EXPECT_FALSE(installing());
  // The check's own line only: nothing of a backup or a download.
  EXPECT_EQ(update_lines(), std::vector<std::string>{"INFO  update available version=9.0.0"});
  EXPECT_EQ(script_->downloads, 0);
  EXPECT_FALSE(fs::exists(folder_.data() / "pre-update" / "pre-update.json"));
}

// A program that cannot be replaced (run from outside an installation) says
// so before it backs anything up, and the log says why.
TEST_F(InstallUpdate, AProgramThatCannotBeReplacedBacksNothingUp) {
  hold_release("9.0.0");
  script_->refusal = "install: this program does not run from an installation";
  EXPECT_EQ(call("update_status").value->at("installed"), nullptr);
  EXPECT_EQ(call("update_install_now").code, "update_not_installed");
  EXPECT_FALSE(installing());
  EXPECT_EQ(update_lines(), (std::vector<std::string>{
                                "INFO  update available version=9.0.0",
                                "WARN  update not installable: install: this program does not run from an installation",
                                "ERROR update install failed kind=other",
                            }));
  EXPECT_EQ(script_->downloads, 0);
  EXPECT_FALSE(fs::exists(folder_.data() / "pre-update" / "pre-update.json"));
  // The release stays found, for the program once it runs from an
  // installation; the status says this copy is not one.
  EXPECT_EQ(call("update_status").value->at("available").at("version"), "9.0.0");
  EXPECT_EQ(call("update_status").value->at("installed"), false);
}

TEST_F(InstallUpdate, ASecondInstallIsBusyWhileTheFirstRuns) {
  hold_release("9.0.0");
  script_->hold = true;
  auto first = std::async(std::launch::async, [this] { return call("update_install_now"); });
  {
    std::unique_lock lock(script_->mutex);
    ASSERT_TRUE(script_->changed.wait_for(lock, std::chrono::seconds(60), [this] { return script_->entered; }));
  }
  EXPECT_EQ(call("update_install_now").code, "update_busy");
  // A check that finds nothing meanwhile does not touch the running install.
  record_check_outcome(*state_, 2, std::shared_ptr<const ReleaseHandle>());
  {
    std::lock_guard lock(script_->mutex);
    script_->hold = false;
    script_->changed.notify_all();
  }
  EXPECT_EQ(first.get().value, nlohmann::json(nullptr));
  EXPECT_FALSE(installing());
  EXPECT_EQ(call("update_install_now").code, "update_none");
}

TEST_F(InstallUpdate, TheScheduleIsSetWhateverIsHeldAndCountsOnlyWithARelease) {
  auto set = call("update_schedule", {{"onClose", true}});
  ASSERT_TRUE(set.value) << set.message;
  EXPECT_EQ(set.value->at("scheduledOnClose"), false);
  hold_release("9.0.0");
  EXPECT_EQ(call("update_status").value->at("scheduledOnClose"), true);
  for (const nlohmann::json& bad : {nlohmann::json("yes"), nlohmann::json(1)}) {
    EXPECT_EQ(call("update_schedule", {{"onClose", bad}}).code, "bridge");
  }
  EXPECT_EQ(call("update_schedule").code, "bridge");
  EXPECT_EQ(call("update_status").value->at("scheduledOnClose"), true);
  EXPECT_EQ(call("update_schedule", {{"onClose", false}}).value->at("scheduledOnClose"), false);
  // A check that finds nothing clears a wish set again.
  ASSERT_TRUE(call("update_schedule", {{"onClose", true}}).value);
  record_check_outcome(*state_, 3, std::shared_ptr<const ReleaseHandle>());
  hold_release("9.1.0");
  EXPECT_EQ(call("update_status").value->at("scheduledOnClose"), false);
}

}  // namespace
}  // namespace vx::app
