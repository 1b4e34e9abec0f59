#include "app/thread_pool.hpp"

#include <algorithm>
#include <atomic>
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
  std::size_t most = 0;
  // Jobs posted and not yet finished, running ones included.
  std::atomic<std::size_t> unfinished{0};
  std::mutex threads_mutex;
  std::vector<std::thread> threads;  // not yet joined
  std::size_t started = 0;
  bool ended = false;
  std::mutex end_mutex;

  // With `threads_mutex` held.
  void start_thread() {
    ++started;
    threads.emplace_back([this] {
      vx::platform::ensure_signal_stack();
      for (;;) {
        try {
          io.run();
          return;
        } catch (...) {
          // The job's own failure; the thread serves the next one.
        }
      }
    });
  }

  void end(bool drop_pending) {
    std::lock_guard lock(end_mutex);
    guard.reset();
    if (drop_pending) io.stop();
    // A job still running may post another and start a thread meanwhile:
    // joined too, until none is left.
    for (;;) {
      std::vector<std::thread> joining;
      {
        std::lock_guard threads_lock(threads_mutex);
        if (threads.empty()) {
          ended = true;
          return;
        }
        joining.swap(threads);
      }
      for (std::thread& t : joining) {
        if (t.joinable()) t.join();
      }
    }
  }
};

ThreadPool::ThreadPool(std::size_t threads) : ThreadPool(threads, threads) {}

ThreadPool::ThreadPool(std::size_t threads, std::size_t started) : impl_(std::make_unique<Impl>()) {
  impl_->most = threads;
  std::lock_guard lock(impl_->threads_mutex);
  impl_->threads.reserve(threads);
  for (std::size_t i = 0; i < std::min(started, threads); ++i) impl_->start_thread();
}

ThreadPool::~ThreadPool() { stop(); }

void ThreadPool::post(std::function<void()> job) {
  Impl* impl = impl_.get();
  const std::size_t waiting = impl->unfinished.fetch_add(1, std::memory_order_acq_rel) + 1;
  asio::post(impl->io, [impl, job = std::move(job)] {
    struct Finished {
      Impl* impl;
      ~Finished() { impl->unfinished.fetch_sub(1, std::memory_order_acq_rel); }
    } finished{impl};
    job();
  });
  // Every thread has a job: one more, while the pool may grow.
  std::lock_guard lock(impl->threads_mutex);
  if (!impl->ended && impl->started < impl->most && waiting > impl->started) impl->start_thread();
}

asio::io_context& ThreadPool::io_context() { return impl_->io; }

void ThreadPool::stop() { impl_->end(true); }

void ThreadPool::drain() { impl_->end(false); }

}  // namespace vx::app
