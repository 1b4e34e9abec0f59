#pragma once
// The appointment status machine: the one forward move of an appointment,
// what it stamps, the history row it appends, the queue rank an arrival takes
// and the visit it opens or closes. Runs on the caller's write transaction.

#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// Whether the machine moves `from` to `to` (never to the same status or to booked).
bool transition_allowed(AppointmentStatus from, AppointmentStatus to);

// Moves the live appointment to `target`; NotFound, "invalid_transition",
// "cancel_reason_required" (a cancel needs a non-blank reason),
// "patient_in_trash" (the chair for a patient whose file is in the trash).
DbResult<void> change_appointment_status(WriteTx& tx, std::string_view appointment_id, AppointmentStatus target,
                                         const std::optional<std::string>& reason);

// The greatest waiting rank plus one, ten digits zero-padded; "0000000001"
// when nobody waits or that rank is no number.
DbResult<std::string> next_queue_rank(Connection& conn);

// `n` as a queue rank: decimal, zero-padded to ten digits.
std::string queue_rank_text(std::uint64_t n);

}  // namespace vx::db
