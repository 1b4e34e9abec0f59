#pragma once
// The writes of an appointment's booking fields: booking one, editing it from
// the form, moving it on the calendar, and setting only its doctor and chair.
// Each passes the booking gate where a slot is given, and runs on the caller's
// write transaction, which rolls back everything on an error.

#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/scheduling/booking.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// The new appointment's id; "doctor_required", the subject check's and the
// booking gate's errors.
DbResult<std::string> create_appointment(WriteTx& tx, const AppointmentInput& input, bool accept_warnings);

// NotFound, "appointment_closed", "doctor_required", the subject check's and,
// for a scheduled appointment, the booking gate's errors.
DbResult<void> update_appointment(WriteTx& tx, std::string_view appointment_id, const AppointmentInput& input,
                                  bool accept_warnings);

// NotFound, "appointment_closed", "not_scheduled", "doctor_required", the gate's errors.
DbResult<void> reschedule_appointment(WriteTx& tx, std::string_view appointment_id, const Reschedule& move,
                                      bool accept_warnings);

// Sets doctor and chair as given (an absent one to NULL), untrimmed and
// unchecked; NotFound, "appointment_closed".
DbResult<void> assign_doctor_chair(WriteTx& tx, std::string_view appointment_id,
                                   const std::optional<std::string>& doctor_id,
                                   const std::optional<std::string>& chair_id);

}  // namespace vx::db
