#pragma once
// How fast a body being read keeps coming, as shedding ranks bodies by it:
// the bytes of its last second or two, counted only from its second second
// on (what came with or just after its header shows a burst, not a pace),
// and nothing at all once a whole second brought nothing. A body in its
// first two seconds has no measure yet. One thread at a time.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace vx::cloudsvc {

class BodyPace {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kWindow = std::chrono::seconds(1);

  void start(Clock::time_point now) {
    start_ = last_at_ = now;
    at_[0] = at_[1] = now;
    bytes_[0] = bytes_[1] = 0;
    turns_ = 0;
  }
  // A read brought the body to `received` bytes.
  void note(Clock::time_point now, std::uint64_t received) {
    last_at_ = now;
    if (now - at_[1] < kWindow) return;
    at_[0] = at_[1];
    bytes_[0] = bytes_[1];
    at_[1] = now;
    bytes_[1] = received;
    ++turns_;
  }
  // Bytes a second at `now`, with `received` in; none in its first two seconds.
  std::optional<double> rate(Clock::time_point now, std::uint64_t received) const {
    if (now - start_ < 2 * kWindow) return std::nullopt;
    if (now - last_at_ >= kWindow || turns_ == 0) return 0.0;
    // From a mark a second or more into the body: the one before the last once there is one.
    const int from = turns_ >= 2 ? 0 : 1;
    const double seconds = std::chrono::duration<double>(now - at_[from]).count();
    return static_cast<double>(received - bytes_[from]) / std::max(seconds, 0.25);
  }

 private:
  Clock::time_point start_, last_at_;
  Clock::time_point at_[2];
  std::uint64_t bytes_[2] = {0, 0};
  int turns_ = 0;
};

}  // namespace vx::cloudsvc
