#pragma once
// A test's bound in time, given for a quiet core and scaled by how much
// slower the machine runs: VX_MACHINE_FACTOR, the factor the interface's and
// end-to-end runs measure (apps/desktop/ui/src/test/machine_factor.mjs) or
// that is set by hand; 1 when unset, and at most 10 so that a hung test
// still ends.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace vx::test_support {

inline double machine_factor() {
  const char* given = std::getenv("VX_MACHINE_FACTOR");
  const double factor = given != nullptr ? std::strtod(given, nullptr) : 1.0;
  return std::isfinite(factor) ? std::clamp(factor, 1.0, 10.0) : 1.0;
}

// `quiet` on this machine, in whole milliseconds.
inline std::chrono::milliseconds scaled_bound(std::chrono::milliseconds quiet) {
  return std::chrono::milliseconds(std::llround(static_cast<double>(quiet.count()) * machine_factor()));
}

}  // namespace vx::test_support
