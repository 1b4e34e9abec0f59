#include "shell/single_instance.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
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

}  // namespace
}  // namespace vx::app
