#pragma once
// TestLog points the process log at a fresh temporary folder so that a test can
// read back the lines its code wrote. For tests only. The log is process-wide:
// tests that use it must not run in parallel threads of one process.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vx/diag/log.hpp"

namespace vx::diag {

class TestLog {
 public:
  // Opens the log in a new temporary folder at level Info.
  TestLog();
  // Removes the folder; entries written afterwards go to a deleted file.
  ~TestLog();
  TestLog(const TestLog&) = delete;
  TestLog& operator=(const TestLog&) = delete;

  // Returns the logs folder.
  const std::filesystem::path& dir() const { return dir_; }
  // Returns true when `init_log` succeeded in the constructor.
  bool open() const { return open_; }
  // Returns the lines of the current log file, without their line feeds.
  std::vector<std::string> lines() const;
  // Returns true when some line has this level, target and message exactly as
  // written, i.e. after redaction (the timestamp is not compared).
  bool contains(LogLevel level, std::string_view target, std::string_view message) const;

 private:
  std::filesystem::path dir_;
  bool open_ = false;
};

}  // namespace vx::diag
