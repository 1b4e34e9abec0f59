#pragma once
// A test's wait for what another process or thread makes true, where that
// gives no event to wait on: looked at every tenth of a second, the limit
// only a guard against a hang.

#include <chrono>
#include <thread>

namespace vx::app::testing {

// Waits for `condition`; false past `limit`.
template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace vx::app::testing
