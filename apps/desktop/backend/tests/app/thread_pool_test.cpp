// Every thread of the pools has its alternate signal stack from its start:
// a signal sent to each idle thread (no job has run on it) finds its handler
// running on that stack, and so does every thread a pool starts later as its
// jobs wait. A job that finds every thread busy gets a thread of its own, up
// to the pool's most. Jobs run, a throwing one ends only itself, and a drain
// runs what was posted before it.

#include <gtest/gtest.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

#include "app/runtime.hpp"
#include "app/thread_pool.hpp"

namespace vx::app {
namespace {

constexpr int kProbe = SIGUSR2;
// Room for every answer of a run, re-probes of threads not yet started included.
constexpr std::size_t kMaxAnswers = 1 << 14;

// What the probe's handler finds on the thread it hits.
enum Stack : int { kNoAnswer = 0, kOnItsStack, kBesideItsStack, kNoStackYet };

// Filled by the probe's handler: which thread answered and what it found.
// Plain atomics and a semaphore, as a handler may touch.
std::array<std::atomic<pid_t>, kMaxAnswers> g_answered_by{};
std::array<std::atomic<int>, kMaxAnswers> g_found{};
std::atomic<std::size_t> g_answers{0};
sem_t g_answered;

void probe_handler(int) {
  stack_t current{};
  Stack found = kNoStackYet;
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
    found = (current.ss_flags & SS_ONSTACK) != 0 ? kOnItsStack : kBesideItsStack;
  const std::size_t slot = g_answers.fetch_add(1);
  if (slot < kMaxAnswers) {
    g_answered_by[slot] = static_cast<pid_t>(::syscall(SYS_gettid));
    g_found[slot] = found;
  }
  ::sem_post(&g_answered);
}

std::set<pid_t> threads_of_this_process() {
  std::set<pid_t> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) out.insert(std::stoi(e.path().filename()));
  return out;
}

// Hang guard only: how long a loaded machine may take to start a few threads.
constexpr std::chrono::seconds kPatience{30};

// Waits for one answer of the probe, until `until`.
bool next_answer(std::chrono::system_clock::time_point until) {
  const auto since_epoch = until.time_since_epoch();
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  deadline.tv_nsec = static_cast<long>((std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch) % std::chrono::seconds{1}).count());
  for (;;) {
    if (::sem_timedwait(&g_answered, &deadline) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// The threads that `make` starts, each sent the probe; how many answered on
// their alternate stack, and how many threads there were. A thread hit before
// its first instruction of its own has no stack yet and is probed again: its
// answer, whenever it comes, tells, so nothing here depends on when the
// scheduler gives it the core. A thread that never gets a stack stays
// unanswered until the patience runs out.
template <class Make>
std::pair<std::size_t, std::size_t> probe_threads_started_by(Make make) {
  struct sigaction action {};
  action.sa_handler = probe_handler;
  action.sa_flags = SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ::sem_init(&g_answered, 0, 0);
  ::sigaction(kProbe, &action, &previous);
  g_answers = 0;

  const std::set<pid_t> before = threads_of_this_process();
  auto made = make();
  std::set<pid_t> started;
  for (pid_t tid : threads_of_this_process())
    if (!before.contains(tid)) started.insert(tid);

  const auto until = std::chrono::system_clock::now() + kPatience;
  std::set<pid_t> unanswered = started;
  std::size_t on_stack = 0;
  std::size_t read = 0;
  while (!unanswered.empty()) {
    for (pid_t tid : unanswered) ::syscall(SYS_tgkill, ::getpid(), tid, kProbe);
    bool timed_out = false;
    for (std::size_t i = 0; i < unanswered.size() && !timed_out; ++i) timed_out = !next_answer(until);
    const std::size_t answers = std::min(g_answers.load(), kMaxAnswers);
    for (; read < answers; ++read) {
      const pid_t tid = g_answered_by[read];
      if (!unanswered.contains(tid) || g_found[read] == kNoStackYet) continue;
      if (g_found[read] == kOnItsStack) ++on_stack;
      unanswered.erase(tid);
    }
    if (timed_out || answers == kMaxAnswers) break;
  }
  EXPECT_TRUE(unanswered.empty()) << unanswered.size() << " new threads never answered from a stack of their own";
  made.reset();
  ::sigaction(kProbe, &previous, nullptr);
  ::sem_destroy(&g_answered);
  return {on_stack, started.size()};
}

TEST(ThreadPool, EveryIdleThreadAlreadyHasItsSignalStack) {
  const auto [pool_on_stack, pool_threads] = probe_threads_started_by([] { return std::make_unique<ThreadPool>(5); });
  EXPECT_EQ(pool_threads, 5u);
  EXPECT_EQ(pool_on_stack, pool_threads);
  // The runtime's command workers and the threads its blocking pool starts
  // with, before any job.
  const auto [runtime_on_stack, runtime_threads] = probe_threads_started_by([] { return std::make_unique<Runtime>(2, 6); });
  EXPECT_EQ(runtime_threads, 2 + std::min<std::size_t>(6, Runtime::kStartedBlocking));
  EXPECT_EQ(runtime_on_stack, runtime_threads);
  // Threads a pool starts as its jobs wait, once those jobs have ended. The
  // jobs hold each other until all four run at once, so each has a thread.
  const auto [grown_on_stack, grown_threads] = probe_threads_started_by([] {
    struct Held {
      std::mutex mutex;
      std::condition_variable changed;
      int running = 0;
      int ended = 0;
    };
    auto held = std::make_shared<Held>();
    auto pool = std::make_unique<ThreadPool>(4, 1);
    for (int i = 0; i < 4; ++i)
      pool->post([held] {
        std::unique_lock lock(held->mutex);
        ++held->running;
        held->changed.notify_all();
        held->changed.wait_for(lock, kPatience, [&] { return held->running == 4; });
        ++held->ended;
        held->changed.notify_all();
      });
    std::unique_lock lock(held->mutex);
    EXPECT_TRUE(held->changed.wait_for(lock, kPatience, [&] { return held->ended == 4; }));
    EXPECT_EQ(held->running, 4) << "four jobs held at once did not each get a thread";
    return pool;
  });
  EXPECT_EQ(grown_threads, 4u);
  EXPECT_EQ(grown_on_stack, grown_threads);
}

// Jobs held at once each get a thread, up to the pool's most; the rest wait
// for one and run when it is free.
TEST(ThreadPool, AThreadStartsForAJobThatFindsEveryThreadBusyUpToThePoolsMost) {
  ThreadPool pool(3, 1);
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int most_at_once = 0;
  int finished = 0;
  bool released = false;
  for (int i = 0; i < 5; ++i)
    pool.post([&] {
      std::unique_lock lock(mutex);
      most_at_once = std::max(most_at_once, ++running);
      changed.notify_all();
      changed.wait_for(lock, kPatience, [&] { return released; });
      --running;
      ++finished;
    });
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, kPatience, [&] { return running == 3; }))
        << "three jobs held at once did not each get a thread";
    released = true;
    changed.notify_all();
  }
  // The drain has run every job before the locals they share go.
  pool.drain();
  EXPECT_EQ(finished, 5);
  EXPECT_EQ(most_at_once, 3);
}

TEST(ThreadPool, JobsRunAThrowingOneEndsOnlyItselfAndADrainRunsWhatWasPosted) {
  ThreadPool pool(2);
  std::atomic<int> ran{0};
  pool.post([] { throw std::runtime_error("job failure"); });
  for (int i = 0; i < 50; ++i) pool.post([&ran] { ++ran; });
  pool.drain();
  EXPECT_EQ(ran, 50);
  // Ended: later posts are not run, and stopping again is harmless.
  pool.post([&ran] { ++ran; });
  pool.stop();
  EXPECT_EQ(ran, 50);
}

}  // namespace
}  // namespace vx::app
