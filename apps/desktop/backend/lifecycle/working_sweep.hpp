#pragma once
// The sweep of killed writers' working files (vx::platform's notes of the
// folders they saved into), run once per start on a thread of its own after
// the window is up: a noted folder on a share that does not answer then holds
// neither the start nor any command. The program's end waits for it only up
// to a bound. Methods may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace vx::app {

// How long the program's end waits for a sweep still under way: a sweep of
// folders that answer is done long before, and one that does not answer is
// left to the next start.
inline constexpr std::chrono::seconds kWorkingSweepWaitAtEnd{5};

class WorkingSweep {
 public:
  // Starts the sweep of the notes in `notes_folder` at the wall time
  // `now_ms`; `before` (tests hold the sweep with it) runs first on its
  // thread. Without a thread the sweep is left to the next start.
  static std::shared_ptr<WorkingSweep> start(std::filesystem::path notes_folder, std::int64_t now_ms,
                                             std::function<void()> before = {});

  // Whether the sweep has ended, waiting up to `bound` for it.
  bool wait_for(std::chrono::milliseconds bound);

 private:
  void finish();

  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
};

}  // namespace vx::app
