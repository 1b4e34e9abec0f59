// A stack overflow on any thread the program starts leaves a crash note that
// the next start completes: each of those threads has a signal stack of its
// own for the crash hook to run on. The overflow runs in a child process with
// the hook installed as at start-up; the real program is the next start.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "app/runtime.hpp"
#include "app/worker_thread.hpp"
#include "running_program.hpp"
#include "temp_dir.hpp"
#include "vx/diag/crash.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;

// Recurses until the stack is gone; the frame and the addition after the
// call keep the compiler from turning it into a loop.
[[gnu::noinline]] std::size_t overflow(std::size_t depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == std::numeric_limits<std::size_t>::max()) return 0;
  return overflow(depth + 1) + static_cast<std::size_t>(frame[0]);
}

[[noreturn]] void wait_for_ever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

struct ThreadKind {
  const char* name;
  std::function<void()> overflow_on_it;  // runs in the child, never returns
};

const ThreadKind kThreads[] = {
    {"the command executor", [] {
       Runtime runtime(2, 1);
       runtime.spawn([] { (void)overflow(0); });
       wait_for_ever();
     }},
    {"the blocking pool", [] {
       Runtime runtime(1, 2);
       runtime.spawn_blocking([] { (void)overflow(0); });
       wait_for_ever();
     }},
    {"a worker", [] {
       WorkerThread worker("sync-ticker", [](const WorkerSleep&) { (void)overflow(0); });
       wait_for_ever();
     }},
};

TEST(SignalStackProcess, AnOverflowOnAnyThreadLeavesANoteTheNextStartCompletes) {
  for (const ThreadKind& kind : kThreads) {
    SCOPED_TRACE(kind.name);
    TempDir root;
    const fs::path logs = root.path() / "Quillora" / "logs";
    fs::create_directories(logs);
    EXPECT_EXIT(
        {
          vx::diag::install_crash_hook(logs, "test");
          kind.overflow_on_it();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    {
      Running next(root.path(), {});
      ASSERT_TRUE(next.ready());
    }
    const auto last = vx::diag::read_last_crash(logs);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->location, "SIGSEGV");
    EXPECT_TRUE(fs::exists(logs / "crash" / last->file));
  }
}

}  // namespace
}  // namespace vx::app::testing
