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

#include "dispatch/dispatcher.hpp"
#include "vx/db/modules/appointments.hpp"
#include "vx/db/modules/booking.hpp"
#include "vx/db/modules/walk_ins.hpp"

namespace vx::app {

template <class T>
using Decoded = std::expected<T, std::string>;

Decoded<vx::db::AppointmentInput> appointment_input_from_json(const nlohmann::json& value);
Decoded<vx::db::Reschedule> reschedule_from_json(const nlohmann::json& value);
Decoded<vx::db::WalkInInput> walk_in_input_from_json(const nlohmann::json& value);

// Reads the required record argument `key` with `decode`, refusing the call
// when its text as sent repeats a key anywhere (the parsed arguments keep
// only the last copy) or when it does not decode.
template <class T>
std::optional<T> read_record_arg(Invocation& call, const char* key, Decoded<T> (*decode)(const nlohmann::json&));

// The status argument: one of the six words, or the call refused with the six
// listed in their order.
std::optional<vx::db::AppointmentStatus> read_status_arg(Invocation& call, const char* key);

bool body_repeats_a_key(const Invocation& call);

template <class T>
std::optional<T> read_record_arg(Invocation& call, const char* key, Decoded<T> (*decode)(const nlohmann::json&)) {
  auto it = call.args.find(key);
  if (it == call.args.end()) {
    call.reply.reject_bridge(missing_key_text(call.command, key));
    return std::nullopt;
  }
  if (body_repeats_a_key(call)) {
    call.reply.reject_bridge(invalid_args_text(call.command, key, "a key is given more than once"));
    return std::nullopt;
  }
  auto decoded = decode(*it);
  if (!decoded) {
    call.reply.reject_bridge(invalid_args_text(call.command, key, decoded.error()));
    return std::nullopt;
  }
  return std::move(*decoded);
}

}  // namespace vx::app
