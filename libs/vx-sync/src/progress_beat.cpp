#include "vx/sync/progress_beat.hpp"

#include <system_error>

namespace vx::sync {

ProgressBeat::ProgressBeat(Sink sink, std::chrono::milliseconds beat) : sink_(std::move(sink)), beat_(beat) {
  try {
    thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
  } catch (const std::system_error&) {
    // No thread: the reports pass through without the beat.
  }
}

ProgressBeat::~ProgressBeat() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

Progress ProgressBeat::progress() {
  return [this](std::uint64_t done, std::uint64_t total) {
    std::unique_lock lock(mutex_);
    last_ = BeatReport{};
    last_.done = done;
    last_.total = total;
    send(lock);
  };
}

PhaseReport ProgressBeat::phase() {
  return [this](std::string_view phase, std::string_view step) {
    std::unique_lock lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (last_.phase != phase) phase_at_ = now;
    last_.phase = std::string(phase);
    last_.step = std::string(step);
    last_.phase_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - phase_at_).count();
    last_.again = false;
    send(lock);
  };
}

// Under the mutex, so reports leave in the order they came.
void ProgressBeat::send(std::unique_lock<std::mutex>&) {
  reported_ = true;
  sent_at_ = std::chrono::steady_clock::now();
  if (sink_) sink_(last_);
  wake_.notify_all();
}

void ProgressBeat::run(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!reported_) {
      wake_.wait(lock, stop, [this] { return reported_; });
      continue;
    }
    // Woken early by nothing but the stop: a report meanwhile only moves the time.
    wake_.wait_until(lock, stop, sent_at_ + beat_, [] { return false; });
    if (stop.stop_requested()) break;
    if (std::chrono::steady_clock::now() < sent_at_ + beat_) continue;  // a report came meanwhile
    if (!last_.phase.empty())
      last_.phase_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - phase_at_).count();
    last_.again = true;
    send(lock);
    last_.again = false;
  }
}

}  // namespace vx::sync
