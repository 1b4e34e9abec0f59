#include "app/runtime.hpp"

#include <condition_variable>
#include <mutex>

#include <asio/io_context.hpp>

#include "app/thread_pool.hpp"

namespace vx::app {

struct Runtime::Impl {
  Impl(std::size_t workers, std::size_t blocking) : workers(workers), pool(blocking, Runtime::kStartedBlocking) {}
  // Command bodies and timers: all started, as timers start none.
  ThreadPool workers;
  ThreadPool pool;
  bool stopped = false;
  std::mutex sleep_mutex;
  std::condition_variable sleep_wake;
  bool sleepers_released = false;
};

Runtime::Runtime(std::size_t workers, std::size_t blocking) : impl_(std::make_unique<Impl>(workers, blocking)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { impl_->workers.post(std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> job) { impl_->pool.post(std::move(job)); }

asio::io_context& Runtime::io_context() { return impl_->workers.io_context(); }

void Runtime::sleep_for(std::chrono::nanoseconds duration) {
  std::unique_lock lock(impl_->sleep_mutex);
  impl_->sleep_wake.wait_for(lock, duration, [this] { return impl_->sleepers_released; });
}

void Runtime::shutdown() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  {
    std::lock_guard lock(impl_->sleep_mutex);
    impl_->sleepers_released = true;
  }
  impl_->sleep_wake.notify_all();
  // Pending timers would keep the workers busy for ever: stop them outright.
  // A job already running on the pool still finishes.
  impl_->workers.stop();
  impl_->pool.stop();
}

}  // namespace vx::app
