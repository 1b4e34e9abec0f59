#pragma once
// Clocks that rules depending on time take by reference, so tests can set the
// time instead of sleeping. SystemClock reads the computer; ManualClock holds
// times a test sets. Both are safe to read from many threads; ManualClock's
// setters may race with readers only as atomics do (each reading is whole).

#include <atomic>
#include <cstdint>

namespace vx::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time: milliseconds since the Unix epoch (negative before 1970).
  virtual std::int64_t now_ms() const = 0;
  // Monotonic time in milliseconds from an arbitrary origin; never goes back.
  virtual std::int64_t monotonic_ms() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override;
  std::int64_t monotonic_ms() const override;
};

// The process's system clock, for callers with no clock of their own.
const Clock& system_clock();

// A wall clock that never reads before the Unix epoch: a time before 1970 on
// the clock it wraps reads as 0. Monotonic time passes through unchanged.
class UnixClock final : public Clock {
 public:
  explicit UnixClock(const Clock& wall) : wall_(wall) {}
  std::int64_t now_ms() const override;
  std::int64_t monotonic_ms() const override { return wall_.monotonic_ms(); }

 private:
  const Clock& wall_;
};

// The program's current time: Unix milliseconds of the system clock, 0 before 1970.
std::int64_t now_unix_ms();

class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t now_ms = 0, std::int64_t monotonic_ms = 0)
      : now_ms_(now_ms), monotonic_ms_(monotonic_ms) {}

  std::int64_t now_ms() const override { return now_ms_.load(); }
  std::int64_t monotonic_ms() const override { return monotonic_ms_.load(); }

  // Sets the wall time; it may go back, as a computer's clock can.
  void set_now_ms(std::int64_t ms) { now_ms_.store(ms); }
  // Moves both times forward by `ms`.
  void advance_ms(std::int64_t ms) {
    now_ms_.fetch_add(ms);
    monotonic_ms_.fetch_add(ms);
  }

 private:
  std::atomic<std::int64_t> now_ms_;
  std::atomic<std::int64_t> monotonic_ms_;
};

}  // namespace vx::platform
