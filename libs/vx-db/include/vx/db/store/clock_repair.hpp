#pragma once
// Clock repair: after the computer's clock ran ahead, sets the device's clock
// back to the latest stamp below now + tolerance and stamps again, in their
// order, its own column changes beyond that bound that no peer has seen yet.
// One transaction on the writing connection; thread-safe like with_write_tx.

#include <cstdint>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {

struct ClockRepairReport {
  std::uint64_t entries = 0;
  std::uint64_t rows = 0;
  std::int64_t ahead_before_ms = 0;
  std::int64_t ahead_after_ms = 0;
};

// Repairs the clock against `now_ms` (the computer's time, without the
// database's offset); on failure nothing changes, the clock included.
DbResult<ClockRepairReport> repair_clock(Db& db, std::int64_t now_ms, std::int64_t tolerance_ms);

}  // namespace vx::db
