/*
 * Runs a body on its own thread and lends it a sleep function whose false result asks it to
 * return. `stop` only signals and joins, so it blocks until the body comes back.
 */
#include "app/worker_thread.hpp"

#include "vx/diag/thread_name.hpp"
#include "vx/platform/signal_stack.hpp"

namespace vx::app {

WorkerThread::WorkerThread(std::string name, std::function<void(const WorkerSleep&)> body, WorkerSleep sleep) {
  if (!sleep) sleep = [this](std::chrono::milliseconds period) { return wait(period); };
  thread_ = std::thread([name = std::move(name), body = std::move(body), sleep = std::move(sleep)] {
    vx::platform::ensure_signal_stack();
    vx::diag::set_thread_name(name);
    body(sleep);
  });
}

WorkerThread::~WorkerThread() { stop(); }

void WorkerThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool WorkerThread::wait(std::chrono::milliseconds period) {
  std::unique_lock lock(mutex_);
  // `wait_for` gives the predicate's value, so a full period yields true and a stop, even one made
  // before the wait, false.
  return !wake_.wait_for(lock, period, [this] { return stopping_; });
}

}  // namespace vx::app
