#pragma once
// The service's log lines, on standard error (the journal under systemd),
// each led by its sd-daemon priority so `journalctl -p warning` finds what
// an operator must look at.

#include <string>
#include <string_view>

namespace vx::cloudsvc {

enum class Priority {
  Error = 3,    // the database away, an internal failure, a start that failed
  Warning = 4,  // a refused signature, a throttled sign-in, a slow call
  Info = 6,     // the rest: start, stop, notices
};

inline std::string log_line(Priority priority, std::string_view text) {
  std::string line = "<" + std::to_string(static_cast<int>(priority)) + ">";
  line += text;
  return line;
}

}  // namespace vx::cloudsvc
