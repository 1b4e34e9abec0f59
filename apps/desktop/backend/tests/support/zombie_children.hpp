#pragma once
// The children of a process that have ended and wait to be reaped, read from
// /proc: what a test counts to see that nothing it started was left unreaped.

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "vx/platform/file_read.hpp"

namespace vx::app::testing {

inline int zombie_children(pid_t parent = ::getpid()) {
  int zombies = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    // Only the processes' folders: /proc/net/stat, say, is a folder.
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = vx::platform::read_file_text(entry.path() / "stat", "process status", 1 << 16).value_or("");
    const std::size_t close = stat.rfind(')');
    char state = 0;
    int ppid = 0;
    if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
        ppid == parent && state == 'Z') {
      ++zombies;
    }
  }
  return zombies;
}

}  // namespace vx::app::testing
