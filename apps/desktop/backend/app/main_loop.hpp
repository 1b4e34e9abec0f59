#pragma once
// The main thread's event loop: window events, second launches and the end of
// the program arrive here as tasks and run one after another, in order.
// `post` and `quit` may be called from any thread; `run` only from the main one.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vx::app {

// How the loop ended: the process exit status, or a request to start again,
// as this program or (after an install) as `program`, with `fall_back` run
// should that one not start, before this program starts again instead.
struct LoopEnd {
  int exit_code = 0;
  bool restart = false;
  std::string program;
  std::function<void()> fall_back;
};

class MainLoop {
 public:
  // Queues `task` to run on the main thread.
  void post(std::function<void()> task);
  // Ends the loop after the task that runs now; the first request wins.
  void quit(LoopEnd end);
  // Runs queued tasks until `quit`; returns how it ended.
  LoopEnd run();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::optional<LoopEnd> end_;
};

}  // namespace vx::app
