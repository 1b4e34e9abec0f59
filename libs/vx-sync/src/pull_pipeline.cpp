/*
 * Downloads relay batches on a worker and passes them through a bounded channel, while a shared
 * state collects progress for the caller's callback. The worker fetches ids in order, waits out an
 * offline relay when a control is given, and ends its stream by closing the sender side. A full
 * queue blocks the worker, and a closed receiver makes its next send fail, which ends the loop.
 * Time for the progress comes from a replaceable timer.
 */
#include "vx/sync/pull_pipeline.hpp"

#include <cmath>
#include <exception>
#include <limits>
#include <thread>

namespace vx::sync {

namespace {

class SystemPullTimer final : public PullTimer {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  // Sleeps in 20 ms slices, so a cancel is noticed in about that time instead of after the whole
  // second.
  void wait_one_second(const std::function<bool()>& woken) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
      if (woken && woken()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

// A now before start gives 0; a negative count cast to unsigned would become a huge number.
std::uint64_t elapsed_since(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now) {
  if (now < start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

}  // namespace

std::shared_ptr<PullTimer> system_pull_timer() { return std::make_shared<SystemPullTimer>(); }

// start_ is read from timer_, so the class must declare timer_ before start_: members are
// initialized in declaration order.
PullState::PullState(const PullControl* control)
    : control_(control),
      timer_(control && control->timer ? control->timer : system_pull_timer()),
      start_(timer_->now()) {}

// Estimates the remaining time from the average speed so far: at 4000 ms with 1000 of 3000 bytes
// done, 2000 * (4000 / 1000) gives 8000 ms. The old estimate is cleared first, so none lingers
// when the phase changes, the first 3000 ms are not over, or no bytes are done or left.
void stamp_pull_progress(PullProgress& progress, std::uint64_t elapsed_ms) {
  progress.elapsed_ms = elapsed_ms;
  progress.eta_ms.reset();
  if (progress.phase != "batches" || progress.bytes_done == 0 || elapsed_ms < 3001 ||
      progress.bytes_total <= progress.bytes_done)
    return;
  const double left = static_cast<double>(progress.bytes_total - progress.bytes_done);
  const double eta = left * (static_cast<double>(elapsed_ms) / static_cast<double>(progress.bytes_done));
  // As a double, kMax rounds up to 2^63, so the >= test caps whatever would not fit a signed
  // 64-bit value before the cast.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (std::isnan(eta)) progress.eta_ms = 0;
  else if (eta >= static_cast<double>(kMax)) progress.eta_ms = static_cast<std::uint64_t>(kMax);
  else progress.eta_ms = static_cast<std::uint64_t>(eta);
}

// The callback runs with the lock held, so reports keep the order of the changes, but a slow
// callback holds up other threads in update() and snapshot().
void PullState::update(const std::function<void(PullProgress&)>& change) {
  std::lock_guard lock(mutex_);
  change(progress_);
  stamp_pull_progress(progress_, elapsed_since(start_, timer_->now()));
  if (control_ && control_->callback) control_->callback(progress_);
}

// Replaces the progress without a callback or a new stamp; start_ stays, so elapsed time keeps
// counting from construction.
void PullState::reset(PullProgress progress) {
  std::lock_guard lock(mutex_);
  progress_ = std::move(progress);
}

PullProgress PullState::snapshot() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

void report_pull_phase(const PullControl* control, std::chrono::steady_clock::time_point start,
                       const std::string& phase) {
  if (!control || !control->callback) return;
  PullProgress progress;
  progress.phase = phase;
  const auto now = control->timer ? control->timer->now() : std::chrono::steady_clock::now();
  progress.elapsed_ms = elapsed_since(start, now);
  control->callback(progress);
}

// Blocks while the queue is full. False means the receiver has closed and the message was dropped,
// so the sender should stop.
bool BatchChannel::send(BatchMessage message) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return receiver_closed_ || queue_.size() < kCapacity; });
  if (receiver_closed_) return false;
  queue_.push_back(std::move(message));
  changed_.notify_all();
  return true;
}

// Messages queued before close_sender() are still delivered; nullopt comes once the sender has
// closed and the queue is empty.
std::optional<BatchMessage> BatchChannel::receive() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return sender_closed_ || !queue_.empty(); });
  if (queue_.empty()) return std::nullopt;
  BatchMessage message = std::move(queue_.front());
  queue_.pop_front();
  changed_.notify_all();
  return message;
}

void BatchChannel::close_sender() {
  std::lock_guard lock(mutex_);
  sender_closed_ = true;
  changed_.notify_all();
}

void BatchChannel::close_receiver() {
  std::lock_guard lock(mutex_);
  receiver_closed_ = true;
  queue_.clear();
  changed_.notify_all();
}

namespace {

// One id's download with the waits of an offline relay under a control.
RelayResult<std::vector<std::uint8_t>> download_with_retries(const std::string& id, PullState& state,
                                                             const std::atomic<bool>& stop, const Relay& relay) {
  const PullControl* control = state.control();
  std::uint32_t delay = 2;
  auto result = relay.relay_batch_url(id);
  // Without a control, or on any error but Offline, the first result is returned as it is.
  while (!result && result.error().is(SyncErrorKind::Offline) && control) {
    if (control->cancelled()) return std::unexpected(SyncError::cancelled());
    // The budget is shared by all ids of this state and checked just between rounds, so a round
    // can overrun it: with max_wait_ms 5000, waits of 2 s and 4 s reach 6000, and the next Offline
    // result is returned.
    if (state.total_wait_ms().load() >= control->max_wait_ms) return result;
    const auto woken = [&] { return control->cancelled() || stop.load(); };
    for (std::uint32_t n = delay; n >= 1; --n) {
      state.update([n](PullProgress& p) {
        p.phase = "waiting";
        p.retry_in_s = n;
      });
      state.timer().wait_one_second(woken);
      state.total_wait_ms().fetch_add(1000);
      if (woken()) return std::unexpected(SyncError::cancelled());
    }
    state.update([](PullProgress& p) {
      p.phase = "batches";
      p.retry_in_s.reset();
    });
    // The rounds last 2, 4, 8, 16, 32 and then 60 seconds; each id starts again at 2.
    delay = std::min<std::uint32_t>(delay * 2, 60);
    result = relay.relay_batch_url(id);
  }
  return result;
}

}  // namespace

void batch_download_worker(std::vector<std::string> needed, PullState& state, const std::atomic<bool>& stop,
                           const Relay& relay, BatchChannel& channel) {
  // Declared outside the try so the handlers can name the id whose download threw.
  std::size_t next = 0;
  try {
    for (; next < needed.size(); ++next) {
      auto result = download_with_retries(needed[next], state, stop, relay);
      // A result that arrives after the stop is dropped, not sent.
      if (stop.load()) break;
      const bool failed = !result.has_value();
      if (!channel.send(BatchMessage{needed[next], std::move(result)})) break;
      // A failure is sent as the last message; later ids are not tried.
      if (failed) break;
    }
  } catch (const std::exception& e) {
    if (next < needed.size())
      (void)channel.send(BatchMessage{needed[next], std::unexpected(SyncError::internal(e.what()))});
  } catch (...) {
    if (next < needed.size())
      (void)channel.send(BatchMessage{needed[next], std::unexpected(SyncError::internal("download worker failed"))});
  }
  // Lets receive() drain the queue and then return nullopt instead of waiting for more.
  channel.close_sender();
}

}  // namespace vx::sync
