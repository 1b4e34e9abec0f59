#pragma once
// Crash tests: work run in a forked child process that is killed with
// SIGKILL after a chosen delay, as a power cut or a killed program would end it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vx::test_support {

// Runs `work` in a child process and kills it after `delay` unless it ended
// before; true when it ended by a signal (the kill, or one it raised itself).
template <class F>
bool run_killed(std::chrono::microseconds delay, F&& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + delay;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return WIFSIGNALED(status);
}

}  // namespace vx::test_support
