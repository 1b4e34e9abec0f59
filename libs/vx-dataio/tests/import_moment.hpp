#pragma once
// The moment the workbook import tests run at.

#include <cstdint>

namespace vx::dataio::testing {

inline constexpr std::int64_t kJune15th2026 = 1781524800000;  // 2026-06-15 12:00 UTC

}  // namespace vx::dataio::testing
