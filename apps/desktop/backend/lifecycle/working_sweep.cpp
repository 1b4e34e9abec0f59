/*
 * Runs the sweep of noted working files on a detached thread and gives the caller a shared object
 * to wait on. The thread captures its own reference to that object, so the object stays valid
 * until finish has run, even if the caller has dropped it. A flag under a mutex carries the end of
 * the sweep from finish to wait_for.
 */
#include "lifecycle/working_sweep.hpp"

#include <string>
#include <system_error>
#include <thread>

#include "vx/diag/log.hpp"
#include "vx/diag/thread_name.hpp"
#include "vx/platform/signal_stack.hpp"
#include "vx/platform/working_file.hpp"

namespace vx::app {

std::shared_ptr<WorkingSweep> WorkingSweep::start(std::filesystem::path notes_folder, std::int64_t now_ms,
                                                  std::function<void()> before) {
  auto sweep = std::make_shared<WorkingSweep>();
  try {
    // Detached: its files are the notes' folders alone, and a folder that
    // does not answer must not hold the program's end past the bound.
    std::thread([sweep, notes_folder = std::move(notes_folder), now_ms, before = std::move(before)] {
      vx::platform::ensure_signal_stack();
      vx::diag::set_thread_name("working-sweep");
      if (before) before();
      const vx::platform::WorkingNoteSweep done = vx::platform::sweep_working_notes(notes_folder, now_ms);
      if (done.removed > 0 || done.kept > 0) {
        vx::diag::log_write(vx::diag::LogLevel::Info, "startup",
                            "working files swept removed=" + std::to_string(done.removed) +
                                " notes_kept=" + std::to_string(done.kept));
      }
      sweep->finish();
    }).detach();
  } catch (const std::system_error&) {
    // No thread could be started: marking the sweep ended keeps wait_for from spending its whole
    // bound on work that never runs.
    sweep->finish();
  }
  return sweep;
}

bool WorkingSweep::wait_for(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  // The flag is tested before waiting, so a sweep that has already ended returns true at once.
  return ended_.wait_for(lock, bound, [this] { return done_; });
}

void WorkingSweep::finish() {
  std::lock_guard lock(mutex_);
  done_ = true;
  ended_.notify_all();
}

}  // namespace vx::app
