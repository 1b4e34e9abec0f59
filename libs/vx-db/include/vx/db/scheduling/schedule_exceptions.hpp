#pragma once
// Writing one schedule exception: a clinic's or a doctor's days off or days of
// special hours, checked, normalised and stored in `schedule_exceptions`.
// Runs on the caller's write transaction; the readers live with availability.

#include <optional>
#include <string>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/scheduling/availability.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct ExceptionInput {
  std::optional<std::string> doctor_id;  // absent or blank: the whole clinic
  std::string date_from;
  std::string date_to;
  ExceptionKind kind = ExceptionKind::Off;
  std::vector<MinuteRange> intervals;  // custom only; ignored for off
  std::optional<std::string> reason;
};

// The compact stored form of intervals: [{"start":540,"end":780},...].
std::string intervals_to_json_text(const std::vector<MinuteRange>& intervals);

// Creates the exception (no id) or rewrites every user column of the live row
// `id`; gives the row's id. "invalid_date", "invalid_date_range" or
// "invalid_hours" before anything is written; NotFound for an id without a
// live row (a given id never creates one).
DbResult<std::string> save_schedule_exception(WriteTx& tx, const std::optional<std::string>& id,
                                              const ExceptionInput& input);

}  // namespace vx::db
