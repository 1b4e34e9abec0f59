#pragma once
// The download side of a pull that runs under a control (a new device
// filling itself from the relay): the control and progress records, the
// publishing rule, the bounded channel of capacity 2 between the one download
// worker and the ordered apply, and the worker, which waits out an offline
// relay with a visible countdown. The progress record is changed and
// published only under its own mutex, the callback running inside it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vx/sync/relay.hpp"

namespace vx::sync {

struct PullProgress {
  std::optional<std::uint64_t> eta_ms;
  std::string phase = "batches";  // "batches", "waiting", "snapshot" (and the join's own phases)
  std::optional<std::uint32_t> retry_in_s;  // only while "waiting"
  std::uint64_t batches_done = 0;
  std::uint64_t batches_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t rows_applied = 0;
  std::uint64_t elapsed_ms = 0;
  bool operator==(const PullProgress&) const = default;
};

// The pull's sense of time: a monotonic reading and a wait of one second
// that ends early once `woken` holds. Tests pass one that moves by hand.
class PullTimer {
 public:
  virtual ~PullTimer() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  virtual void wait_one_second(const std::function<bool()>& woken) = 0;
};

// The real clock; a wait notices `woken` within 20 ms.
std::shared_ptr<PullTimer> system_pull_timer();

struct PullControl {
  std::function<void(const PullProgress&)> callback;
  std::shared_ptr<const std::atomic<bool>> cancel;  // set by the join's cancel; read here
  std::uint64_t max_wait_ms = 600'000;  // the longest total wait for an offline relay in one pull
  std::shared_ptr<PullTimer> timer;     // the system's when empty

  bool cancelled() const { return cancel && cancel->load(); }
};

// The progress of one pull, shared by the pull's thread and the worker.
class PullState {
 public:
  // `control` may be null (nothing is then published); it must outlive the state.
  explicit PullState(const PullControl* control);

  const PullControl* control() const { return control_; }
  PullTimer& timer() { return *timer_; }
  std::atomic<std::uint64_t>& total_wait_ms() { return total_wait_ms_; }

  // Changes the record under its mutex and publishes it before releasing it.
  void update(const std::function<void(PullProgress&)>& change);
  // Replaces the record without publishing it.
  void reset(PullProgress progress);
  // A copy of the record as it stands.
  PullProgress snapshot() const;

 private:
  const PullControl* control_;
  std::shared_ptr<PullTimer> timer_;
  std::chrono::steady_clock::time_point start_;
  mutable std::mutex mutex_;
  PullProgress progress_;
  std::atomic<std::uint64_t> total_wait_ms_{0};
};

// elapsedMs and etaMs of `progress` at `elapsed_ms` (the publishing rule).
void stamp_pull_progress(PullProgress& progress, std::uint64_t elapsed_ms);

// With a control: one record of `phase` alone, counters 0, elapsedMs from `start`.
void report_pull_phase(const PullControl* control, std::chrono::steady_clock::time_point start,
                       const std::string& phase);

// One downloaded batch, or the failure of its download.
struct BatchMessage {
  std::string batch_id;
  RelayResult<std::vector<std::uint8_t>> result;
};

// One sender, one receiver, at most two messages queued.
class BatchChannel {
 public:
  static constexpr std::size_t kCapacity = 2;
  // Waits while the channel is full; false once the receiver is gone.
  bool send(BatchMessage message);
  // Waits for a message; none once the sender has closed and all are taken.
  std::optional<BatchMessage> receive();
  void close_sender();
  void close_receiver();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<BatchMessage> queue_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

// Downloads the needed ids in order and sends each; ends after a failed
// one, when `stop` is seen after a download, or when the receiver is gone,
// and always closes the sending end. A failure of its own is sent as
// `internal`, its last message.
void batch_download_worker(std::vector<std::string> needed, PullState& state, const std::atomic<bool>& stop,
                           const Relay& relay, BatchChannel& channel);

}  // namespace vx::sync
