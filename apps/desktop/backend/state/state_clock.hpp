#pragma once
// The application state's clocks as the data layer's clock, so that the date
// rules of the data modules read the same time as the rest of the program.

#include <chrono>
#include <cstdint>

#include "state/app_state.hpp"
#include "vx/platform/clock.hpp"

namespace vx::app {

class StateClock final : public vx::platform::Clock {
 public:
  explicit StateClock(const StateClocks& clocks) : clocks_(clocks) {}
  explicit StateClock(const AppState& state) : clocks_(state.clocks) {}
  std::int64_t now_ms() const override { return clocks_.wall_ms(); }
  std::int64_t monotonic_ms() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clocks_.monotonic().time_since_epoch()).count();
  }

 private:
  const StateClocks& clocks_;
};

}  // namespace vx::app
