#pragma once
// An X server of a test's own (Xvfb) on a virtual display; what its
// programs show is waited for with wait_for (wait_for.hpp).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "wait_for.hpp"

extern char** environ;

namespace vx::app::testing {

// An X server of its own on a display number the server picks itself
// (-displayfd), so that tests and suites running at once never share one;
// ended with the test. It never resets as a desktop's server never does:
// without -noreset it resets whenever its last client leaves, dropping the
// root window's properties and refusing the next connection while it does.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& screen = "1280x900x24") {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    number_pipe_ = ends[0];
    std::vector<std::string> argv_text = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
  }
  ~VirtualDisplay() {
    if (number_pipe_ >= 0) ::close(number_pipe_);
    if (pid_ <= 0) return;
    // One a test stopped is let go on first, so that it can end.
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N" once ready() has answered true.
  const std::string& name() const { return name_; }
  // The server's process, for a test to stop it.
  pid_t pid() const { return pid_; }
  // Ends the server at once, as a crash would, and waits until it has gone;
  // false when it could not be signalled. Its process is then no longer the
  // test's to signal.
  bool kill_now() {
    if (pid_ <= 0 || ::kill(pid_, SIGKILL) != 0) return false;
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
    return true;
  }
  // Waits for the server to name its display, which it does once it takes
  // connections (on a loaded computer that can take seconds).
  bool ready() {
    if (!name_.empty()) return true;
    if (pid_ <= 0 || number_pipe_ < 0) return false;
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd wait{.fd = number_pipe_, .events = POLLIN, .revents = 0};
      if (::poll(&wait, 1, 1000) <= 0) continue;
      char chunk[16];
      const ssize_t got = ::read(number_pipe_, chunk, sizeof chunk);
      if (got <= 0) return false;
      number.append(chunk, static_cast<std::size_t>(got));
      if (number.find('\n') != std::string::npos) {
        name_ = ":" + number.substr(0, number.find('\n'));
        return true;
      }
    }
    return false;
  }

 private:
  std::string name_;
  int number_pipe_ = -1;
  pid_t pid_ = 0;
};

}  // namespace vx::app::testing
