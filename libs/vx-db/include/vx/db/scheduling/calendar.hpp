#pragma once
// The calendar of a range of clinic days: the appointments that start in it
// and every live doctor's availability on each of its days, read under one
// hold of a connection the caller has locked. Reads only.

#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/scheduling/availability.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

struct CalendarData {
  std::vector<AppointmentRow> appointments;  // by start, then id
  Availability hours;                        // every date of the range, every live doctor
};

// The ids of the doctors not deleted, inactive ones included.
DbResult<std::vector<std::string>> live_doctor_ids(Connection& conn);

// The range from..to, both included; empty when `to` comes before `from`;
// "invalid_date" for a date text that does not parse.
DbResult<CalendarData> load_calendar(Connection& conn, std::string_view from, std::string_view to);

}  // namespace vx::db
