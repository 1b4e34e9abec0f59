#include "vx/platform/shell_open.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "vx/platform/signal_stack.hpp"

extern char** environ;

namespace vx::platform {

namespace {

// The opener's program: QUILLORA_URL_OPENER (tests point it at a recorder)
// or xdg-open.
const std::string& opener_program() {
  static const std::string program = [] {
    const char* set = std::getenv("QUILLORA_URL_OPENER");
    return std::string(set != nullptr && *set != '\0' ? set : "xdg-open");
  }();
  return program;
}

// Owns posix_spawn's file actions and attributes.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool actions_ok = false;
  bool attr_ok = false;
  SpawnSetup() {
    actions_ok = posix_spawn_file_actions_init(&actions) == 0;
    attr_ok = posix_spawnattr_init(&attr) == 0;
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
    if (attr_ok) posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

std::expected<void, SubprocessError> open_url(const std::string& url) {
  const std::string& program = opener_program();
  SpawnSetup setup;
  if (!setup.actions_ok || !setup.attr_ok) return std::unexpected(SubprocessError{ENOMEM, std::strerror(ENOMEM)});
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // The HTTP server's sockets and the store's files are not all close-on-exec;
  // the browser the opener starts must hold none of them.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID);

  std::vector<char*> args = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  if (rc != 0) return std::unexpected(SubprocessError{rc, std::strerror(rc)});
  std::thread([pid] {
    ensure_signal_stack();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace vx::platform
