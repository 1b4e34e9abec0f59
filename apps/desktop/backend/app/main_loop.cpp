/*
 * Passes tasks from any thread to the one inside `run`, which holds the mutex only while taking a
 * task, so a task may itself call `post` or `quit`.
 */
#include "app/main_loop.hpp"

namespace vx::app {

void MainLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  ready_.notify_one();
}

void MainLoop::quit(LoopEnd end) {
  std::lock_guard lock(mutex_);
  if (!end_) end_ = end;
  ready_.notify_one();
}

LoopEnd MainLoop::run() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return !tasks_.empty() || end_.has_value(); });
      // Checked before the queue, so tasks still waiting at `quit` never run.
      if (end_) return *end_;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace vx::app
