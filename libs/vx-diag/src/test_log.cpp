/*
 * Gives a test its own log: the constructor makes a unique temporary folder and points the
 * process's log there, lines() reads the current file afresh on each call, and the destructor
 * deletes the folder.
 */
#include "vx/diag/test_log.hpp"

#include <stdlib.h>

#include <sstream>

#include "vx/platform/file_read.hpp"

namespace vx::diag {

TestLog::TestLog() {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "vx-test-log-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return;
  dir_ = pattern;
  open_ = init_log(dir_, LogLevel::Info);
}

TestLog::~TestLog() {
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::vector<std::string> TestLog::lines() const {
  std::vector<std::string> out;
  // A current file stays below the rotation size unless one entry alone is
  // larger; a test's entries are far from that.
  auto text = vx::platform::read_file_text(rotated_log_name(dir_, 0), "log file", 4 * kLogRotateBytes);
  std::istringstream in(text.value_or(""));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool TestLog::contains(LogLevel level, std::string_view target, std::string_view message) const {
  std::string tail(log_level_name(level));
  tail.push_back(' ');
  tail.append(target).push_back(' ');
  tail.append(message);
  for (const std::string& line : lines()) {
    // The exact length ties the tail to everything after the timestamp and one space, so a longer
    // entry that merely ends the same way does not match.
    if (line.size() == kLogTimestampChars + 1 + tail.size() && line.ends_with(tail)) return true;
  }
  return false;
}

}  // namespace vx::diag
