#include "app/thread_pool.hpp"

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "vx/platform/signal_stack.hpp"

namespace vx::app {

struct ThreadPool::Impl {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{asio::make_work_guard(io)};
  std::vector<std::thread> threads;
  std::mutex end_mutex;

  void end(bool drop_pending) {
    std::lock_guard lock(end_mutex);
    guard.reset();
    if (drop_pending) io.stop();
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }
};

ThreadPool::ThreadPool(std::size_t threads) : impl_(std::make_unique<Impl>()) {
  impl_->threads.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    impl_->threads.emplace_back([impl = impl_.get()] {
      vx::platform::ensure_signal_stack();
      for (;;) {
        try {
          impl->io.run();
          return;
        } catch (...) {
          // The job's own failure; the thread serves the next one.
        }
      }
    });
  }
}

ThreadPool::~ThreadPool() { stop(); }

void ThreadPool::post(std::function<void()> job) { asio::post(impl_->io, std::move(job)); }

asio::io_context& ThreadPool::io_context() { return impl_->io; }

void ThreadPool::stop() { impl_->end(true); }

void ThreadPool::drain() { impl_->end(false); }

}  // namespace vx::app
