#pragma once
// A Chromium browser started by this process and driven over its DevTools
// pipe (--remote-debugging-pipe: NUL-terminated JSON messages, read by the
// browser on its fd 3 and written on its fd 4). The object owns the browser:
// destroying it ends the browser. `call` may be used from several threads at
// once, and alongside `end`; the exit callback runs on the object's reader
// thread.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace vx::platform {

inline constexpr const char* kChromiumPath = "/usr/bin/chromium";

struct ChromiumError {
  std::string text;
  int code = 0;            // the DevTools error code of an error answer, else 0
  bool timed_out = false;  // no answer came in time
};

// How a browser ended on its own: its wait status (as waitpid gives it) and
// the last line it wrote to its standard error (empty when it wrote none).
struct ChromiumExit {
  int status = 0;
  std::string last_error_line;
};

struct ChromiumOptions {
  std::string executable = kChromiumPath;
  // Arguments after the program name; --remote-debugging-pipe is added.
  std::vector<std::string> arguments;
  // "NAME=value" entries put into the browser's environment, over what this
  // process has under the same names.
  std::vector<std::string> environment;
  // The folder the browser starts in; empty: this process's.
  std::string working_folder;
  // Called once, on the reader thread, when the browser exits on its own
  // (not when this object ends it).
  std::function<void(const ChromiumExit&)> on_exit;
  // Called on the reader thread for every DevTools event (a message without id).
  std::function<void(const nlohmann::json&)> on_event;
};

class Chromium {
 public:
  // Starts the browser. The browser is ended when the thread that called this
  // ends, so call it from a thread that outlives the browser (the main thread).
  // Fails when the program cannot be started.
  static std::expected<std::unique_ptr<Chromium>, ChromiumError> launch(ChromiumOptions options);

  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;
  // Asks the browser to close, then terminates it if it does not, and reaps
  // it; each step waits a few seconds at most. Calls under way on other
  // threads fail once it has ended; the object stays usable until destroyed.
  // Does nothing the second time.
  void end();
  // Ends the browser (end()) and closes the pipes.
  ~Chromium();

  // Sends one DevTools command (to a session when `session_id` is not empty)
  // and returns its `result`. Fails on an error answer, when the browser has
  // gone, or when no answer comes within `timeout`.
  std::expected<nlohmann::json, ChromiumError> call(const std::string& method, nlohmann::json params,
                                                    const std::string& session_id = {},
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // True until the browser has exited.
  bool running() const;
  pid_t pid() const { return pid_; }

 private:
  struct Pending {
    bool done = false;
    nlohmann::json message;
  };

  Chromium(pid_t pid, int to_browser, int from_browser, int errors, ChromiumOptions options);
  void read_loop();
  void read_errors();
  bool send_message(const std::string& text);
  void wait_exited(std::chrono::milliseconds timeout);

  pid_t pid_;
  int to_browser_;
  int from_browser_;
  int errors_;  // the read end of the browser's standard error, non-blocking
  ChromiumOptions options_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::mutex write_mutex_;
  int next_id_ = 1;
  std::map<int, std::shared_ptr<Pending>> pending_;
  bool exited_ = false;
  // Read on the reader thread only: what came on standard error since the
  // last line's end (bounded), and the last whole line.
  std::string error_text_;
  std::string last_error_line_;
  bool ending_ = false;  // end() is ending the browser: no exit callback
  std::mutex end_mutex_;  // one end() at a time
  std::thread reader_;
};

}  // namespace vx::platform
