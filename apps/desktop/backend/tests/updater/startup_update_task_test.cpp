// The background update task in this process, on an injected sleep that moves
// the test's clock: when the checks start, and that it goes on whatever the
// check and the store do.

#include "updater/startup_update_task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "data_fixture.hpp"
#include "lifecycle/startup.hpp"
#include "state/app_state.hpp"
#include "test_app.hpp"
#include "updater/update_check.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

// A clock that only the task's sleeps and the scripted check move, and a
// record of what happened on it. After `waits` sleeps the next one blocks
// until the test ends.
class TaskScript : public std::enable_shared_from_this<TaskScript> {
 public:
  explicit TaskScript(int waits) : waits_(waits) {}

  UpdateTaskSleep sleep() {
    return [self = shared_from_this()](std::chrono::seconds d) { self->wait(d); };
  }
  void wait(std::chrono::seconds d) {
    {
      std::unique_lock lock(mutex_);
      if (waits_ == 0) {
        parked_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        return;
      }
      --waits_;
      sleeps_.push_back(d.count());
      now_ms_ += d.count() * 1000;
    }
  }
  // A check that takes `ms` on the clock and finds nothing.
  UpdaterBuilder builder(std::int64_t ms) {
    return [self = shared_from_this(), ms](const nlohmann::json&,
                                           std::chrono::nanoseconds) -> std::expected<std::unique_ptr<Updater>, std::string> {
      std::lock_guard lock(self->mutex_);
      self->check_starts_.push_back(self->now_ms_);
      self->now_ms_ += ms;
      return std::unexpected(std::string("network error: connect (curl error 7)"));
    };
  }
  std::int64_t now() {
    std::lock_guard lock(mutex_);
    return now_ms_;
  }
  // Waits until the task has used its sleeps and the checks after them.
  bool wait_done() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return parked_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::int64_t> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  std::vector<std::int64_t> check_starts() {
    std::lock_guard lock(mutex_);
    return check_starts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waits_;
  bool parked_ = false;
  bool released_ = false;
  std::int64_t now_ms_ = 0;
  std::vector<std::int64_t> sleeps_;
  std::vector<std::int64_t> check_starts_;
};

// Lets the parked sleep go before the App (and its pool) goes.
struct Release {
  std::shared_ptr<TaskScript> script;
  ~Release() { script->release(); }
};

void use_updater(App& app, nlohmann::json settings, UpdaterBuilder build) {
  auto shell = std::make_shared<UpdaterShell>();
  shell->settings = std::move(settings);
  shell->build = std::move(build);
  ASSERT_TRUE(app.manage(shell));
}

const nlohmann::json kConfigured = {{"endpoints", {"https://127.0.0.1:1/latest.json"}},
                                    {"pubkey", std::string(152, 'A')}};

TEST(StartupUpdateTask, ChecksAfter45SecondsThenSixHoursAfterEachCheckEnds) {
  TempDir dir;
  auto app = make_app();
  auto script = std::make_shared<TaskScript>(3);
  Release release{script};
  StateClocks clocks = system_state_clocks();
  clocks.wall_ms = [script] { return script->now(); };
  app->manage(std::make_shared<AppState>(dir.path(), kTestVersion, clocks));
  use_updater(*app, kConfigured, script->builder(20'000));
  spawn_startup_update_check(*app, script->sleep());
  ASSERT_TRUE(script->wait_done());
  EXPECT_EQ(script->sleeps(), (std::vector<std::int64_t>{45, 21'600, 21'600}));
  // A 20-s check moves every later one by those 20 s.
  EXPECT_EQ(script->check_starts(),
            (std::vector<std::int64_t>{45'000, 45'000 + 20'000 + 21'600'000, 45'000 + 2 * (20'000 + 21'600'000)}));
  std::lock_guard lock(app_state(*app).updates_mutex);
  EXPECT_EQ(app_state(*app).updates.last_error, "update_offline");
  EXPECT_EQ(app_state(*app).updates.last_check_ms, 45'000 + 2 * (20'000 + 21'600'000));
}

TEST(StartupUpdateTask, NotConfiguredItWakesAllTheSameAndAsksNothing) {
  TempDir dir;
  auto app = make_app();
  auto script = std::make_shared<TaskScript>(4);
  Release release{script};
  app->manage(std::make_shared<AppState>(dir.path(), kTestVersion));
  use_updater(*app, {{"endpoints", nlohmann::json::array()}, {"pubkey", std::string(152, 'A')}},
              script->builder(0));
  spawn_startup_update_check(*app, script->sleep());
  ASSERT_TRUE(script->wait_done());
  EXPECT_EQ(script->sleeps(), (std::vector<std::int64_t>{45, 21'600, 21'600, 21'600}));
  EXPECT_TRUE(script->check_starts().empty());
  std::lock_guard lock(app_state(*app).updates_mutex);
  EXPECT_FALSE(app_state(*app).updates.last_check_ms);
}

TEST(StartupUpdateTask, StartUpRunsItWhileTheStoreIsNotOpen) {
  // A nested data folder that cannot move up leaves the store closed.
  DataFolder folder;
  make_store(folder.data() / "Tallowmere" / "db" / "dental.db", folder.data() / "Tallowmere" / "keys" / "db.key",
             "old", false);
  write_file(folder.data() / "Tallowmere" / "notes.txt", "old");
  write_file(folder.data() / "notes.txt", "in the way");
  auto app = make_app();
  auto script = std::make_shared<TaskScript>(2);
  Release release{script};
  use_updater(*app, kConfigured, script->builder(1'000));
  SetupOptions options;
  options.init.cloud = std::nullopt;
  options.install_crash_hook = false;
  options.update_sleep = script->sleep();
  setup_app(*app, folder.data(), std::move(options));
  ASSERT_FALSE(try_app_state(*app)->db.get());
  ASSERT_TRUE(script->wait_done());
  EXPECT_EQ(script->check_starts().size(), 2u);
}

}  // namespace
}  // namespace vx::app
