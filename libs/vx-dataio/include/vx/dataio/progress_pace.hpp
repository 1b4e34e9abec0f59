#pragma once
// Progress of the export and the re-import analysis that moves within a
// large sheet. A job counts one unit per sheet and one more per full hundred
// of the sheet's rows, so a small job still reports sheet by sheet as before
// while a sheet of 100,000 rows moves the bar a thousand times; within a sheet
// the pacer reports after every 10,000 rows or 250 ms, whichever comes first.
// One thread at a time.

#include <cstdint>
#include <functional>

#include "vx/platform/clock.hpp"

namespace vx::dataio {

// Rows of a sheet that make one unit of progress.
inline constexpr std::uint32_t kRowsPerProgressUnit = 100;

// When a long sheet reports between its sheet steps; tests lower both.
struct ProgressPace {
  std::uint32_t rows = 10'000;
  std::int64_t ms = 250;
};

// The units of a sheet of `rows` data rows: its step and its hundreds.
std::uint32_t sheet_progress_units(std::uint64_t rows);

class ProgressPacer {
 public:
  using Sink = std::function<void(std::uint32_t done, std::uint32_t total)>;
  // `done`: where a job carried on from an earlier step already stands.
  ProgressPacer(const Sink& sink, const vx::platform::Clock& clock, ProgressPace pace, std::uint32_t done = 0)
      : sink_(sink), clock_(clock), pace_(pace), last_ms_(clock.monotonic_ms()), last_done_(done) {}

  // Reports (done, total) now: a sheet's step and the end.
  void report(std::uint32_t done, std::uint32_t total);
  // One more row done, `rows_done` of a sheet whose units run from `first`
  // to `last`: reported when the pace is due and the units moved since the
  // last report. A sheet that grew since it was counted stays at `last`.
  void row(std::uint32_t first, std::uint32_t last, std::uint64_t rows_done, std::uint32_t total);

 private:
  const Sink& sink_;
  const vx::platform::Clock& clock_;
  ProgressPace pace_;
  std::uint32_t rows_since_ = 0;
  std::int64_t last_ms_;
  std::uint32_t last_done_;
};

}  // namespace vx::dataio
