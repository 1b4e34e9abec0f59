/*
 * Turns row counts into progress units and holds back the sink: report calls it at once and
 * restarts the row count and clock that row waits on.
 */
#include "vx/dataio/progress_pace.hpp"

#include <algorithm>
#include <limits>

namespace vx::dataio {

std::uint32_t sheet_progress_units(std::uint64_t rows) {
  // The leading 1 gives an empty sheet one unit; the cap at a 64th of the 32-bit range lets 64
  // sheets be summed without overflow.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(1 + rows / kRowsPerProgressUnit,
                                                            std::numeric_limits<std::uint32_t>::max() / 64));
}

void ProgressPacer::report(std::uint32_t done, std::uint32_t total) {
  rows_since_ = 0;
  last_ms_ = clock_.monotonic_ms();
  last_done_ = done;
  if (sink_) sink_(done, total);
}

void ProgressPacer::row(std::uint32_t first, std::uint32_t last, std::uint64_t rows_done, std::uint32_t total) {
  ++rows_since_;
  if (rows_since_ < pace_.rows && clock_.monotonic_ms() - last_ms_ < pace_.ms) return;
  const auto done = static_cast<std::uint32_t>(
      std::min<std::uint64_t>({first + rows_done / kRowsPerProgressUnit, last, total}));
  if (done == last_done_) {
    // Not a hundred rows in the time: the next report waits for one.
    rows_since_ = 0;
    last_ms_ = clock_.monotonic_ms();
    return;
  }
  report(done, total);
}

}  // namespace vx::dataio
