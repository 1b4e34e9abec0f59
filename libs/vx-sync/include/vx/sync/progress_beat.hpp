#pragma once
// Keeps a long job's reports coming: whenever nothing was reported for one
// beat, the last report goes out again, a phase with the time spent in it,
// so a screen that follows the job never waits long without a word (a single
// statement such as a checkpoint or a commit cannot report on its own). The
// beat runs on a thread of its own, started by the constructor and joined by
// the destructor; without a thread to be had the reports still pass through.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "vx/sync/stream.hpp"

namespace vx::sync {

// One report of a job: its count, and past the counted part its phase, the
// step of it and the milliseconds since the phase began; `again` marks a
// report the beat sent again.
struct BeatReport {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string phase;  // empty in the counted part
  std::string step;
  std::int64_t phase_ms = 0;
  bool again = false;
};

inline constexpr std::chrono::milliseconds kProgressBeat{1500};

class ProgressBeat {
 public:
  using Sink = std::function<void(const BeatReport&)>;

  // `sink` hears every report, in order, under the beat's own mutex.
  explicit ProgressBeat(Sink sink, std::chrono::milliseconds beat = kProgressBeat);
  ~ProgressBeat();
  ProgressBeat(const ProgressBeat&) = delete;
  ProgressBeat& operator=(const ProgressBeat&) = delete;

  // The two report sinks a job is given; they borrow this beat.
  Progress progress();
  PhaseReport phase();

 private:
  void send(std::unique_lock<std::mutex>& lock);
  void run(const std::stop_token& stop);

  Sink sink_;
  std::chrono::milliseconds beat_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  BeatReport last_;
  bool reported_ = false;
  std::chrono::steady_clock::time_point sent_at_{}, phase_at_{};
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace vx::sync
