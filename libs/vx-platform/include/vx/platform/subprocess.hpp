#pragma once
// Starting helper programs (such as the file dialogs) from an argument vector:
// never through a shell, so no argument can change what runs. Every child is
// waited for, so none is left as a zombie. Free functions; safe from any thread.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform {

struct SubprocessError {
  int code = 0;  // errno value
  std::string text;
};

struct CapturedRun {
  int exit_status = -1;  // the child's exit status, or -1 when a signal ended it
  std::string out;       // everything the child wrote to its standard output
  bool timed_out = false;  // the time-out passed and the child was killed
};

// Runs argv[0] (looked up in PATH when it has no slash) with argv, waits for it
// and returns its exit status and standard output; fails when it cannot start.
// With a time-out the child leads a process group of its own; when it is
// still running as the time-out passes, the group is killed (SIGKILL), the
// child reaped, and the run comes back `timed_out` with what it wrote so far.
// The child inherits this process's environment, but for the "NAME=value"
// entries of `environment`, which stand in place of those names.
std::expected<CapturedRun, SubprocessError> run_capture(const std::vector<std::string>& argv,
                                                        std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                                        const std::vector<std::string>& environment = {});

// Returns the absolute path of `name` found in PATH, or an empty text.
std::string find_in_path(const std::string& name);

}  // namespace vx::platform
