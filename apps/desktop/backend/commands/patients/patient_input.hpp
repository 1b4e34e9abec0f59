#pragma once
// The patient form's record as the patient commands receive it under their
// argument `input`, and its decoding. Decoding only checks shapes and types;
// the patient rules (names, dates, numbers) are checked by the data layer
// afterwards. Pure functions; safe from any thread.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "dispatch/dispatcher.hpp"
#include "vx/db/patients/patient_record.hpp"

namespace vx::app {

// The record of a JSON object: absent and null mean no value for every member
// but `phones` (a required array) and each phone's `number` (a required
// text); unknown members are ignored, and `gender` is exactly "m" or "f".
// Otherwise the reason, naming the member, for the bridge's argument error.
std::expected<vx::db::PatientInput, std::string> patient_input_from_json(const nlohmann::json& j);

// Reads the required argument `key` as a patient record; a missing key or a
// record that does not decode answers the call with the bridge's text.
std::optional<vx::db::PatientInput> read_patient_input_arg(Invocation& call, const char* key);

}  // namespace vx::app
