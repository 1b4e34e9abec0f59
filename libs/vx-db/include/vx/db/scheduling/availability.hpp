#pragma once
// Doctor availability: whether each doctor works on each clinic-local day and
// in which minutes, from the doctor's own schedule exceptions, the clinic's
// exceptions, the weekend days and the doctor's weekly hours, in that order of
// precedence; with the readers of those sources. Reads only, on a connection
// the caller holds locked.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/clinic_time.hpp"
#include "vx/core/schedule.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

using vx::core::MinuteRange;

using vx::core::WorkInterval;

enum class ExceptionKind : std::uint8_t { Off, Custom };

struct ScheduleException {
  std::string id;
  std::optional<std::string> doctor_id;  // absent: the whole clinic
  std::string date_from;
  std::string date_to;
  ExceptionKind kind = ExceptionKind::Off;
  std::vector<MinuteRange> intervals;
  std::optional<std::string> reason;
};

struct DayHours {
  enum class Kind : std::uint8_t { Working, DoctorOff, ClinicClosed };
  Kind kind = Kind::DoctorOff;
  std::vector<MinuteRange> intervals;  // Working only: sorted, disjoint, not touching

  friend bool operator==(const DayHours&, const DayHours&) = default;
};

// Date text -> doctor id -> that doctor's hours on that day.
using Availability = std::map<std::string, std::map<std::string, DayHours>>;

// The `weekend_days` setting; [5] when it is missing, NULL, unreadable or not
// an array of 8-bit numbers. Never fails.
std::vector<std::uint8_t> read_weekend_days(Connection& conn);

// The doctor's live weekly rows, by weekday and start.
DbResult<std::vector<WorkInterval>> read_weekly_hours(Connection& conn, std::string_view doctor_id);

// Live exceptions whose range meets from..to (compared as text), by date_from.
DbResult<std::vector<ScheduleException>> list_schedule_exceptions(Connection& conn, std::string_view from,
                                                                  std::string_view to);

// Every day of from..to for every doctor asked; "invalid_date" for a date
// text that does not parse.
DbResult<Availability> doctor_availability(Connection& conn, std::span<const std::string> doctor_ids,
                                           std::string_view from, std::string_view to,
                                           std::span<const std::uint8_t> weekend_days);

}  // namespace vx::db
