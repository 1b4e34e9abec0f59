#include "shell/single_instance.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>
#include <mutex>
#include <optional>

#include "temp_dir.hpp"

namespace vx::app {
namespace {

using testing::TempDir;

constexpr const char* kId = "com.quillora.app";

struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<SecondLaunch> launch;

  SingleInstance::Callback callback() {
    return [this](SecondLaunch l) {
      std::lock_guard lock(mutex);
      launch = std::move(l);
      changed.notify_all();
      return true;
    };
  }
  std::optional<SecondLaunch> wait() {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(30), [this] { return launch.has_value(); });  // a hang guard only
    return launch;
  }
};

TEST(SingleInstance, ASecondLaunchOnTheSameFolderIsHandedOver) {
  TempDir dir;
  Received received;
  auto first = SingleInstance::acquire(kId, dir.path(), {{"quillora"}, "/"}, received.callback());
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(*first));

  auto second = SingleInstance::acquire(kId, dir.path(), {{"quillora", "--extra", "arg"}, "/tmp/somewhere"}, nullptr);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOver>(*second));

  auto launch = received.wait();
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->argv, (std::vector<std::string>{"quillora", "--extra", "arg"}));
  EXPECT_EQ(launch->cwd, "/tmp/somewhere");
}

// A running instance whose window does not answer is told to the later
// launch, which can say so rather than open nothing; the instance goes on
// and takes the next launch once its window answers again.
TEST(SingleInstance, ALaunchMeetingAnInstanceWhoseWindowDoesNotAnswerIsToldSo) {
  TempDir dir;
  std::atomic<bool> answers = false;
  std::atomic<int> launches = 0;
  auto first = SingleInstance::acquire(kId, dir.path(), {{"quillora"}, "/"}, [&](SecondLaunch) {
    ++launches;
    return answers.load();
  });
  ASSERT_TRUE(first.has_value()) << first.error();
  auto second = SingleInstance::acquire(kId, dir.path(), {{"quillora"}, "/"}, nullptr);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(std::holds_alternative<SingleInstance::Unanswered>(*second));
  answers = true;
  auto third = SingleInstance::acquire(kId, dir.path(), {{"quillora"}, "/"}, nullptr);
  ASSERT_TRUE(third.has_value()) << third.error();
  EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOver>(*third));
  EXPECT_EQ(launches.load(), 2);
}

TEST(SingleInstance, DifferentDataFoldersNeverMeet) {
  TempDir a, b;
  EXPECT_NE(SingleInstance::socket_path(kId, a.path()), SingleInstance::socket_path(kId, b.path()));
  auto first = SingleInstance::acquire(kId, a.path(), {{"quillora"}, "/"}, nullptr);
  auto other = SingleInstance::acquire(kId, b.path(), {{"quillora"}, "/"}, nullptr);
  ASSERT_TRUE(first && other);
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(*first));
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(*other));
}

TEST(SingleInstance, TheFolderIsFreeAgainOnceTheFirstEnds) {
  TempDir dir;
  {
    auto first = SingleInstance::acquire(kId, dir.path(), {{"quillora"}, "/"}, nullptr);
    ASSERT_TRUE(first && std::holds_alternative<std::unique_ptr<SingleInstance>>(*first));
  }
  auto next = SingleInstance::acquire(kId, dir.path(), {{"quillora"}, "/"}, nullptr);
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(*next));
}

// The runtime folder as a test of its own gives it, for the guard's files.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    if (before != nullptr) before_ = before;
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  ~RuntimeFolder() {
    if (before_) {
      ::setenv("XDG_RUNTIME_DIR", before_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::optional<std::string> before_;
};

std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

TEST(SingleInstance, AnInstanceThatEndsLeavesNoFileInTheRuntimeFolder) {
  RuntimeFolder runtime;
  TempDir data;
  {
    auto first = SingleInstance::acquire(kId, data.path(), {{"quillora"}, "/"}, nullptr);
    ASSERT_TRUE(first && std::holds_alternative<std::unique_ptr<SingleInstance>>(*first));
    EXPECT_EQ(entries(runtime.path()).size(), 2u);  // the socket and its lock
  }
  EXPECT_EQ(entries(runtime.path()), std::vector<std::string>{});
  EXPECT_TRUE(entries(data.path()).empty());
}

// Launches that start and end all at once on one folder: never two first
// instances at the same time, and each launch either becomes the first or is
// handed over (one that meets an instance just as it ends tries again).
TEST(SingleInstance, LaunchesAtOnceNeverMakeTwoFirstInstances) {
  RuntimeFolder runtime;
  TempDir data;
  constexpr int kLaunchers = 6;
  constexpr int kRounds = 40;
  std::atomic<int> first_now = 0;
  std::atomic<int> most_at_once = 0;
  std::atomic<int> failures = 0;
  std::vector<std::thread> launchers;
  for (int l = 0; l < kLaunchers; ++l) {
    launchers.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        auto got = SingleInstance::acquire(kId, data.path(), {{"quillora"}, "/"}, [](SecondLaunch) { return true; });
        if (!got) {
          ++failures;
          continue;
        }
        if (!std::holds_alternative<std::unique_ptr<SingleInstance>>(*got)) continue;
        const int now = ++first_now;
        for (int seen = most_at_once.load(); now > seen && !most_at_once.compare_exchange_weak(seen, now);) {
        }
        // Held a moment, as a starting program holds it: long enough for
        // another launch to meet it.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --first_now;
        std::get<std::unique_ptr<SingleInstance>>(*got).reset();
      }
    });
  }
  for (auto& launcher : launchers) launcher.join();
  EXPECT_EQ(most_at_once.load(), 1);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(entries(runtime.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vx::app
