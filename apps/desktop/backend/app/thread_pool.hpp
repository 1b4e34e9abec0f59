#pragma once
// Threads that run posted jobs in order of posting, at most a set number of
// them. Some start with the pool and the rest one at a time, when a job is
// posted while every thread already has one: a pool sized for its busiest
// moment then costs its start only the threads it needs. Each thread gets its
// alternate signal stack the moment it starts, before any job: a thread that
// sits idle still has one when a signal reaches it. The blocking pool and the
// HTTP server's workers are made of these. Thread-safe.

#include <cstddef>
#include <functional>
#include <memory>

namespace asio {
class io_context;
}

namespace vx::app {

class ThreadPool {
 public:
  // All `threads` started now: what timers on `io_context` need, as they
  // are no jobs that would start a thread.
  explicit ThreadPool(std::size_t threads);
  // `started` of the `threads` now, the rest as jobs need them.
  ThreadPool(std::size_t threads, std::size_t started);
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
