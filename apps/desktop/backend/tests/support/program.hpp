#pragma once
// The program as a child process for process-level tests: started headless
// on a temporary program-data folder with its own machine key, its standard
// output read line by line.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vx::app::testing {

// Hang guard only: a launch that takes longer than this has failed.
// Generous: a loaded two-core machine may take seconds to start the program.
constexpr auto kPatience = std::chrono::seconds(30);

// Starts `path` with its standard output on `out_fd`. The child is killed
// when the thread that started it ends, so that a test process that dies
// (a sanitizer's report, a crash) leaves no program holding the test
// runner's output open. Only calls that are safe after fork run in the child.
inline pid_t start_child_of_this_test(const char* path, char* const* argv, char* const* envp, int out_fd) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the test ended before the line above
  ::dup2(out_fd, 1);
  ::execve(path, argv, envp);
  ::_exit(127);
}

// Extra environment entries ("NAME=value") are added after the fixed ones;
// a variable listed there replaces one inherited. `binary` is the program
// started (an installed copy, say), the build's own by default.
class Program {
 public:
  Program(const std::filesystem::path& program_data, std::vector<std::string> extra_args = {},
          std::vector<std::string> extra_env = {}, std::string binary = QUILLORA_BIN) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view v = *e;
      if (v.starts_with("PROGRAMDATA=") || v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY=") ||
          v.starts_with("QUILLORA_")) {
        continue;
      }
      bool replaced = false;
      for (const std::string& extra : extra_env) {
        replaced = replaced || v.starts_with(extra.substr(0, extra.find('=') + 1));
      }
      if (replaced) continue;
      env.emplace_back(v);
    }
    // getenv takes the first entry of a name, so a fixed entry that the
    // caller overrides must not be there at all.
    auto overridden = [&](std::string_view name) {
      for (const std::string& extra : extra_env)
        if (extra.starts_with(name)) return true;
      return false;
    };
    if (!overridden("PROGRAMDATA=")) env.push_back("PROGRAMDATA=" + program_data.string());
    if (!overridden("QUILLORA_MACHINE_KEY="))
      env.push_back("QUILLORA_MACHINE_KEY=" + (program_data / "machine.key").string());
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> args = {binary, "--headless"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = start_child_of_this_test(binary.c_str(), argv.data(), envp.data(), out[1]);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // The next line of standard output, or nothing when the program ends or
  // stays silent.
  std::optional<std::string> next_line() {
    std::string& text = pending_;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (text.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buffer[512];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    std::string line = text.substr(0, text.find('\n'));
    text.erase(0, line.size() + 1);
    return line;
  }

  // Waits for the end; gives the exit status, or nothing (killed, or still running).
  std::optional<int> wait_exit() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return *status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  void signal(int sig) { ::kill(pid_, sig); }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

struct LaunchLine {
  int port = 0;
  std::string path;  // "/launch?token=..."
};

inline std::optional<LaunchLine> parse_launch_line(const std::string& line) {
  static const std::regex kLine("Quillora listening on http://127\\.0\\.0\\.1:([0-9]+)(/launch\\?token=[0-9a-f]{64})");
  std::smatch m;
  if (!std::regex_match(line, m, kLine)) return std::nullopt;
  return LaunchLine{std::stoi(m[1]), m[2]};
}

}  // namespace vx::app::testing
