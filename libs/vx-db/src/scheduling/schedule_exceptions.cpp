/*
 * Saves exceptions to the working schedule, either days off or custom hours over a range of dates.
 * The input is validated in full before anything is written, then one set of columns serves both
 * the update and the insert.
 */
#include "vx/db/scheduling/schedule_exceptions.hpp"

#include "vx/core/civil_date.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

// One range from 540 to 720 gives [{"start":540,"end":720}], and an empty list gives [].
std::string intervals_to_json_text(const std::vector<MinuteRange>& intervals) {
  std::string out = "[";
  for (const auto& r : intervals) {
    // A size above 1 means that a range already follows the opening bracket.
    if (out.size() > 1) out += ',';
    out += "{\"start\":" + std::to_string(r.start) + ",\"end\":" + std::to_string(r.end) + "}";
  }
  out += ']';
  return out;
}

DbResult<std::string> save_schedule_exception(WriteTx& tx, const std::optional<std::string>& id,
                                              const ExceptionInput& input) {
  const auto from = vx::core::parse_date_text(input.date_from);
  if (!from) return std::unexpected(DbError::validation("invalid_date"));
  const auto to = vx::core::parse_date_text(input.date_to);
  if (!to) return std::unexpected(DbError::validation("invalid_date"));
  // Equal dates are accepted and make a one-day exception.
  if (*to < *from) return std::unexpected(DbError::validation("invalid_date_range"));

  SqlValue intervals;  // NULL for a day off
  // For a day off, intervals in the input are neither checked nor stored.
  if (input.kind == ExceptionKind::Custom) {
    if (input.intervals.empty()) return std::unexpected(DbError::validation("invalid_hours"));
    // Each range must be non-empty and end by the close of the day. This runs before merging, so
    // merge_intervals receives only valid ranges.
    for (const auto& r : input.intervals)
      if (r.end > vx::core::kMinutesPerDay || r.start >= r.end)
        return std::unexpected(DbError::validation("invalid_hours"));
    intervals = intervals_to_json_text(vx::core::merge_intervals(input.intervals));
  }

  // The dates are written back from their parsed form, not copied from the input. A blank doctor
  // id or reason is stored as NULL.
  const ColumnValues columns = {
      {"doctor_id", trimmed_or_null(input.doctor_id)},
      {"date_from", vx::core::date_to_text(*from)},
      {"date_to", vx::core::date_to_text(*to)},
      {"kind", std::string(input.kind == ExceptionKind::Custom ? "custom" : "off")},
      {"intervals", std::move(intervals)},
      {"reason", trimmed_or_null(input.reason)},
  };
  if (id) {
    if (auto r = update_row(tx, "schedule_exceptions", *id, columns); !r) return std::unexpected(r.error());
    return *id;
  }
  std::string new_id = vx::core::new_uuid7_text();
  if (auto r = insert_row(tx, "schedule_exceptions", new_id, columns); !r) return std::unexpected(r.error());
  return new_id;
}

}  // namespace vx::db
