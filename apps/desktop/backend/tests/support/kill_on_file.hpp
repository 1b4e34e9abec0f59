#pragma once
// Kills the program the moment a file of a given form appears in a folder:
// a kill inside a write, whatever the write's length, to show what a power
// cut there leaves behind.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "running_program.hpp"

namespace vx::app::testing {

// Watches `folder` (which must exist), runs `start` (which sets the write
// going, e.g. a command posted on another thread), and kills `app` as soon as
// a file whose name `matches` is created or moved into the folder. True when
// the kill followed such a file; false when none came within `patience`
// (the program is killed then too).
inline bool kill_when_file_appears(Running& app, const std::filesystem::path& folder,
                                   const std::function<bool(const std::string&)>& matches,
                                   const std::function<void()>& start,
                                   std::chrono::milliseconds patience = std::chrono::seconds(20)) {
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0 || ::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    if (fd >= 0) ::close(fd);
    app.kill_now();
    return false;
  }
  start();
  const auto deadline = std::chrono::steady_clock::now() + patience;
  bool seen = false;
  alignas(inotify_event) char buf[4096];
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    for (ssize_t at = 0; n > 0 && at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len > 0 && matches(e->name)) seen = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  app.kill_now();
  ::close(fd);
  return seen;
}

}  // namespace vx::app::testing
