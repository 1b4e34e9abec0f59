#pragma once
// The records the appointment commands take, read from their JSON: the
// booking form (AppointmentInput), a move (Reschedule) and a walk-in
// (WalkInInput). Unknown members are ignored; a member of the wrong type, a
// number with a fraction, below 0 or past 32 bits, or a key written twice
// refuses the record, with the reason the bridge's refusal carries.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/shared/record_args.hpp"
#include "dispatch/dispatcher.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/scheduling/booking.hpp"
#include "vx/db/scheduling/walk_ins.hpp"

namespace vx::app {

template <class T>
using Decoded = std::expected<T, std::string>;

Decoded<vx::db::AppointmentInput> appointment_input_from_json(const nlohmann::json& value);
Decoded<vx::db::Reschedule> reschedule_from_json(const nlohmann::json& value);
Decoded<vx::db::WalkInInput> walk_in_input_from_json(const nlohmann::json& value);

// The status argument: one of the six words, or the call refused with the six
// listed in their order.
std::optional<vx::db::AppointmentStatus> read_status_arg(Invocation& call, const char* key);

}  // namespace vx::app
