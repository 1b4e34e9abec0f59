#pragma once
// A patient's alerts as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/patients/patient_alerts.hpp"

namespace vx::app {

// {id, severity, text, active}.
nlohmann::ordered_json manual_alert_to_json(const vx::db::ManualAlert& alert);
// {questionId, textAr, textEn, answer}.
nlohmann::ordered_json auto_alert_to_json(const vx::db::AutoAlert& alert);
// {auto, manual, lastAcknowledgedAt, lastAcknowledgedBy}.
nlohmann::ordered_json alert_summary_to_json(const vx::db::AlertSummary& summary);

}  // namespace vx::app
