#pragma once
// The appointment commands' records as reply JSON: an appointment, its status
// history, the calendar of a range of days and the check of a booking draft.

#include <nlohmann/json.hpp>

#include "vx/db/scheduling/appointment_history.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/scheduling/availability.hpp"
#include "vx/db/scheduling/booking.hpp"
#include "vx/db/scheduling/calendar.hpp"

namespace vx::app {

// The JSON object with the keys in their fixed order, absent values as null.
nlohmann::ordered_json appointment_row_to_json(const vx::db::AppointmentRow& row);

nlohmann::ordered_json status_event_to_json(const vx::db::StatusEvent& event);
nlohmann::ordered_json appointment_detail_to_json(const vx::db::AppointmentDetail& detail);

// {"kind": "working", "intervals": [{start, end}...]}, {"kind": "doctorOff"}
// or {"kind": "clinicClosed"}.
nlohmann::ordered_json day_hours_to_json(const vx::db::DayHours& hours);

// {"appointments": [...], "hours": {date: {doctorId: DayHours}}}.
nlohmann::ordered_json calendar_data_to_json(const vx::db::CalendarData& data);

// {"blocking": [...], "warnings": [...]}, each item {kind[, with]}.
nlohmann::ordered_json booking_check_to_json(const vx::db::BookingCheck& check);

}  // namespace vx::app
