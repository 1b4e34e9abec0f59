#include "app/worker_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace vx::app::testing {
namespace {

using namespace std::chrono_literals;

TEST(WorkerThread, RunsTheBodyWithTheGivenSleepUntilItAnswersFalse) {
  std::atomic<int> passes = 0;
  int sleeps = 0;
  {
    WorkerThread worker(
        "test-worker", [&](const WorkerSleep& sleep) {
          while (sleep(1h)) ++passes;
        },
        [&](std::chrono::milliseconds) { return ++sleeps <= 3; });
  }
  EXPECT_EQ(passes, 3);
}

TEST(WorkerThread, StopCutsTheRealWaitShortAndJoins) {
  std::atomic<bool> woke_to_stop = false;
  WorkerThread worker("test-worker", [&](const WorkerSleep& sleep) {
    // An hour-long wait: only stop() can end this test.
    woke_to_stop = !sleep(1h);
  });
  worker.stop();
  EXPECT_TRUE(woke_to_stop);
  worker.stop();  // a second stop is harmless
}

}  // namespace
}  // namespace vx::app::testing
