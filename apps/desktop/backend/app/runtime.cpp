#include "app/runtime.hpp"
#include "vx/platform/signal_stack.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace vx::app {

struct Runtime::Impl {
  explicit Impl(std::size_t blocking) : pool(blocking), guard(asio::make_work_guard(io)) {}
  asio::io_context io;
  asio::thread_pool pool;
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  std::vector<std::thread> workers;
  bool stopped = false;
  std::mutex sleep_mutex;
  std::condition_variable sleep_wake;
  bool sleepers_released = false;
};

Runtime::Runtime(std::size_t workers, std::size_t blocking) : impl_(std::make_unique<Impl>(blocking)) {
  for (std::size_t i = 0; i < workers; ++i) {
    impl_->workers.emplace_back([this] {
      vx::platform::ensure_signal_stack();
      // A task that throws must not end the worker: commands catch their own
      // failures, so anything reaching here is dropped.
      while (true) {
        try {
          impl_->io.run();
          return;
        } catch (...) {
        }
      }
    });
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { asio::post(impl_->io, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> job) {
  // The pool's threads are the library's own: each gets its signal stack
  // with its first job.
  asio::post(impl_->pool, [job = std::move(job)] {
    vx::platform::ensure_signal_stack();
    job();
  });
}

asio::io_context& Runtime::io_context() { return impl_->io; }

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
  impl_->guard.reset();
  impl_->io.stop();
  impl_->pool.stop();
  impl_->pool.join();
  for (std::thread& t : impl_->workers) t.join();
}

}  // namespace vx::app
