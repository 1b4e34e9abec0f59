#pragma once
// A fixed set of threads that run posted jobs in order of posting. Each thread
// gets its alternate signal stack the moment it starts, before any job: a
// thread that sits idle still has one when a signal reaches it. The blocking
// pool and the HTTP server's workers are made of these. Thread-safe.

#include <cstddef>
#include <functional>
#include <memory>

namespace asio {
class io_context;
}

namespace vx::app {

class ThreadPool {
 public:
  explicit ThreadPool(std::size_t threads);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  // Stops (below).
  ~ThreadPool();

  // Runs `job` on one of the threads. A job that throws ends only itself.
  void post(std::function<void()> job);
  // What the threads run, for timers that fire on them.
  asio::io_context& io_context();
  // Ends the threads: jobs not yet started are dropped, running ones finish.
  void stop();
  // Ends the threads once every job posted so far (and any they post) has run.
  void drain();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vx::app
