// Every thread of the pools has its alternate signal stack from its start:
// a signal sent to each idle thread (no job has run on it) finds its handler
// running on that stack, and so does every thread a pool starts later as its
// jobs wait. A job that finds every thread busy gets a thread of its own, up
// to the pool's most. Jobs run, a throwing one ends only itself, and a drain
// runs what was posted before it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/runtime.hpp"
#include "app/thread_pool.hpp"

namespace vx::app {
namespace {

constexpr int kProbe = SIGUSR2;
constexpr std::size_t kMaxProbed = 64;

// Filled by the probe's handler: which thread answered, and whether on the
// alternate stack. Plain atomics, as a handler may touch.
std::array<std::atomic<pid_t>, kMaxProbed> g_answered_by{};
std::array<std::atomic<int>, kMaxProbed> g_on_alt_stack{};
std::atomic<std::size_t> g_answers{0};

void probe_handler(int) {
  stack_t current{};
  const bool on = ::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK) != 0;
  const std::size_t slot = g_answers.fetch_add(1);
  if (slot >= kMaxProbed) return;
  g_answered_by[slot] = static_cast<pid_t>(::syscall(SYS_gettid));
  g_on_alt_stack[slot] = on ? 1 : 0;
}

std::set<pid_t> threads_of_this_process() {
  std::set<pid_t> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) out.insert(std::stoi(e.path().filename()));
  return out;
}

// Hang guard only: how long a loaded machine may take to start a few threads.
constexpr std::chrono::seconds kPatience{30};

// Whether thread `tid` of this process sits blocked in a wait (a futex or the
// reactor's epoll wait), as /proc reads its current system call; a thread
// that runs or is ready to run reads "running".
bool waiting(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  if (!(in >> number)) return false;
  for (long wait : {long{SYS_futex},
#ifdef SYS_epoll_wait
                    long{SYS_epoll_wait},
#endif
                    long{SYS_epoll_pwait}})
    if (number == wait) return true;
  return false;
}

// Waits until every thread of `threads` has reached its idle wait. Seen
// waiting in two sweeps one after the other: a thread caught in a brief wait
// on the way there (a lock another one held) has run on by the second.
bool all_idle(const std::set<pid_t>& threads) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  int sweeps = 0;
  while (sweeps < 2 && std::chrono::steady_clock::now() < until) {
    sweeps = std::ranges::all_of(threads, waiting) ? sweeps + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return sweeps == 2;
}

// The threads that `make` starts, each sent the probe once it is idle; how
// many answered on their alternate stack, and how many threads there were.
template <class Make>
std::pair<std::size_t, std::size_t> probe_threads_started_by(Make make) {
  struct sigaction action {};
  action.sa_handler = probe_handler;
  action.sa_flags = SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ::sigaction(kProbe, &action, &previous);
  g_answers = 0;

  const std::set<pid_t> before = threads_of_this_process();
  auto made = make();
  std::set<pid_t> started;
  for (pid_t tid : threads_of_this_process())
    if (!before.contains(tid)) started.insert(tid);
  EXPECT_TRUE(all_idle(started)) << "the new threads never all reached their idle wait";
  for (pid_t tid : started) ::syscall(SYS_tgkill, ::getpid(), tid, kProbe);
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (g_answers < started.size() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

  std::size_t on_stack = 0;
  for (std::size_t i = 0; i < std::min(g_answers.load(), kMaxProbed); ++i) {
    if (started.contains(g_answered_by[i]) && g_on_alt_stack[i] == 1) ++on_stack;
  }
  made.reset();
  ::sigaction(kProbe, &previous, nullptr);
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
  // Threads a pool starts as its jobs wait, once those jobs have ended.
  const auto [grown_on_stack, grown_threads] = probe_threads_started_by([] {
    auto pool = std::make_unique<ThreadPool>(4, 1);
    std::atomic<int> running{0};
    for (int i = 0; i < 4; ++i)
      pool->post([&running] {
        ++running;
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (running < 4 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      });
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (running < 4 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pool;
  });
  EXPECT_EQ(grown_threads, 4u);
  EXPECT_EQ(grown_on_stack, grown_threads);
}

// Jobs held at once each get a thread, up to the pool's most; the rest wait
// for one and run when it is free.
TEST(ThreadPool, AThreadStartsForAJobThatFindsEveryThreadBusyUpToThePoolsMost) {
  ThreadPool pool(3, 1);
  std::atomic<int> running{0};
  std::atomic<int> most_at_once{0};
  std::atomic<int> finished{0};
  std::atomic<bool> released{false};
  for (int i = 0; i < 5; ++i)
    pool.post([&] {
      const int now = ++running;
      for (int seen = most_at_once; now > seen && !most_at_once.compare_exchange_weak(seen, now);) {
      }
      const auto until = std::chrono::steady_clock::now() + kPatience;
      while (!released && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      --running;
      ++finished;
    });
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (running < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(running, 3) << "three jobs held at once did not each get a thread";
  released = true;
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
