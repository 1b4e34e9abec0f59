#pragma once
// A manual alert as `alert_save` receives it under `input`, and its decoding. Pure functions; safe from any thread.

#include <optional>

#include <nlohmann/json.hpp>

#include "vx/db/patients/patient_alerts.hpp"

namespace vx::app {

// {severity, text, active} or [severity, text, active], all required; none
// for another severity text or a wrong type. Other keys are skipped. A
// repeated key cannot be seen here: callers check the raw text.
std::optional<vx::db::ManualAlertInput> manual_alert_input_from_json(const nlohmann::json& j);

}  // namespace vx::app
