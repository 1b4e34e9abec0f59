#pragma once
// A named background thread whose body sleeps between passes. The sleep is
// handed in (tests drive it by hand) or is a real wait that stop() cuts
// short; stopping wakes the thread and joins it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vx::app {

// Waits the given time; false when the worker is to stop.
using WorkerSleep = std::function<bool(std::chrono::milliseconds)>;

class WorkerThread {
 public:
  // Starts `body` on a thread called `name`, with `sleep` or, when empty,
  // the interruptible wait.
  WorkerThread(std::string name, std::function<void(const WorkerSleep&)> body, WorkerSleep sleep = {});
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void stop();

 private:
  bool wait(std::chrono::milliseconds period);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vx::app
