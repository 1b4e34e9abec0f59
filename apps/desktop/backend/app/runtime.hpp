#pragma once
// The program's asynchronous runtime: worker threads that run command bodies
// and timers, and a separate blocking pool for work that touches the store or
// waits on a person (dialogs). A body hands its blocking work to the pool and
// is resumed on a worker when the work is done, so no worker ever waits.
// Every member is thread-safe.

#include <chrono>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/app_error.hpp"

namespace asio {
class io_context;
}

namespace vx::app {

class Runtime {
 public:
  // Worker and blocking-pool sizes; the pool is large because a dialog holds
  // one of its threads for as long as the user takes.
  static constexpr std::size_t kDefaultWorkers = 4;
  static constexpr std::size_t kDefaultBlocking = 32;
  // The blocking pool's threads started with it: the start's own jobs (the
  // reading connection's opening, the store's upkeep, the schedulers); the
  // rest start as dialogs and long jobs take threads.
  static constexpr std::size_t kStartedBlocking = 4;

  Runtime(std::size_t workers = kDefaultWorkers, std::size_t blocking = kDefaultBlocking);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Shuts down (below).
  ~Runtime();

  // Runs `task` on a worker thread.
  void spawn(std::function<void()> task);
  // Runs `job` on the blocking pool.
  void spawn_blocking(std::function<void()> job);
  // Sleeps the calling thread (a pool job's) for `duration`, or less when
  // shutdown begins meanwhile, so that a long wait never holds up the join.
  void sleep_for(std::chrono::nanoseconds duration);
  // The workers' I/O context, for timers.
  asio::io_context& io_context();

  // Stops the workers and the pool and joins their threads: tasks not yet
  // started are dropped, a job already running on the pool finishes first.
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs `work` on the blocking pool and then `then` with its result on a
// worker thread. A job that throws becomes an Internal error carrying the
// exception's text, as the runtime's description of the failed unit.
template <class T>
void run_blocking(Runtime& runtime, std::function<std::expected<T, AppError>()> work,
                  std::function<void(std::expected<T, AppError>)> then) {
  runtime.spawn_blocking([&runtime, work = std::move(work), then = std::move(then)]() mutable {
    auto result = std::make_shared<std::expected<T, AppError>>(std::unexpected(AppError::internal("")));
    try {
      *result = work();
    } catch (const std::exception& e) {
      *result = std::unexpected(AppError::internal(std::string("blocking work failed: ") + e.what()));
    } catch (...) {
      *result = std::unexpected(AppError::internal("blocking work failed"));
    }
    runtime.spawn([then = std::move(then), result]() mutable { then(std::move(*result)); });
  });
}

}  // namespace vx::app
