#pragma once
// The dental chart as its readers see it: the tooth table in the clinic's
// numbering, a patient's findings now or at the end of a clinic day, and the
// history of findings put on and taken off the chart. Reads run on a
// connection the caller holds (the reading one), so one lock covers the
// clinic zone and the findings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/dental.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/clinical/tooth_findings.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

struct ChartTooth {
  std::uint8_t fdi = 0;
  std::string label;  // the short label of a chart cell
  std::string text;   // the full label
  std::uint8_t quadrant = 0;  // 1 to 4 in both dentitions
  std::uint8_t position = 0;
  bool upper = false;
  bool primary = false;
  bool anterior = false;
};

// The 52 teeth in chart order, labelled in `numbering`.
std::vector<ChartTooth> build_chart_meta(vx::core::ToothNumbering numbering);

// The patient's chart: the live findings without `as_of`; with it, the
// findings made before the next clinic day began and not removed by then.
// Both by tooth, then oldest first. "invalid_date" for an `as_of` that is no
// calendar date. An id naming no patient gives no findings.
DbResult<std::vector<Finding>> chart_findings(Connection& conn, std::string_view patient_id,
                                              const std::optional<std::string>& as_of);

enum class ChartEventKind : std::uint8_t { Added, Removed };

struct ChartEvent {
  std::string date;  // the clinic-local date of `at`
  ChartEventKind kind = ChartEventKind::Added;
  std::int64_t at = 0;
  Finding finding;
};

// One event per finding made and one per finding removed, newest first;
// events at one instant keep the read order (a finding's added before its removed).
DbResult<std::vector<ChartEvent>> chart_history(Connection& conn, std::string_view patient_id);

}  // namespace vx::db
