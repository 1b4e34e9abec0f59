#include "vx/platform/subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>
#include "vx/platform/unique_fd.hpp"

extern char** environ;

namespace vx::platform {

namespace {

SubprocessError error_from_errno(int code) { return {code, std::strerror(code)}; }

// Owns a file descriptor.
using Fd = vx::platform::UniqueFd;

// Owns posix_spawn's file actions.
class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// This process's environment with the "NAME=value" entries of `overrides` in
// place of those names, as the null-ended list posix_spawn takes; the texts
// stay owned by `overrides` and by the environment.
std::vector<char*> environment_with(const std::vector<std::string>& overrides) {
  const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<char*> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view name = name_of(*e);
    const bool replaced =
        std::any_of(overrides.begin(), overrides.end(), [&](const std::string& o) { return name_of(o) == name; });
    if (!replaced) out.push_back(*e);
  }
  for (const std::string& o : overrides) out.push_back(const_cast<char*>(o.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string find_in_path(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (dir.empty()) dir = ".";
    std::string candidate = std::string(dir) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

std::expected<CapturedRun, SubprocessError> run_capture(const std::vector<std::string>& argv,
                                                        std::optional<std::chrono::milliseconds> timeout,
                                                        const std::vector<std::string>& environment) {
  if (argv.empty()) return std::unexpected(error_from_errno(EINVAL));
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> child_environment = environment_with(environment);

  int ends[2];
  // Close-on-exec so that children started by other threads never inherit it.
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(error_from_errno(errno));
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);

  FileActions actions;
  if (!actions.ok()) return std::unexpected(error_from_errno(ENOMEM));
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
  // Sockets of the HTTP server are not all close-on-exec; the child gets none.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

  // A child with a time-out leads a process group of its own, so that what
  // it started goes with it when the time is up.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return std::unexpected(error_from_errno(ENOMEM));
  if (timeout) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], actions.get(), &attributes, args.data(), child_environment.data());
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return std::unexpected(error_from_errno(rc));
  write_end.reset();

  CapturedRun run;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  while (true) {
    if (timeout) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{read_end.get(), POLLIN, 0};
      const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        // Its output may stay open in a grandchild: stop reading, end the group.
        ::kill(-pid, SIGKILL);
        run.timed_out = true;
        break;
      }
    }
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n > 0) {
      run.out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  read_end.reset();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(error_from_errno(errno));
  }
  run.exit_status = WIFEXITED(status) && !run.timed_out ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace vx::platform
