/*
 * Builds the reply objects for a patient's alerts: the summary runs each automatic and manual
 * alert through its own converter and adds the last acknowledgement, with keys kept in the order
 * written here.
 */
#include "commands/patients/alert_json.hpp"

#include "app/optional_json.hpp"

namespace vx::app {

using nlohmann::ordered_json;
using optional_json::or_null;

ordered_json manual_alert_to_json(const vx::db::ManualAlert& alert) {
  return ordered_json{{"id", alert.id},
                      {"severity", vx::db::severity_json_value(alert.severity)},
                      {"text", alert.text},
                      {"active", alert.active}};
}

ordered_json auto_alert_to_json(const vx::db::AutoAlert& alert) {
  return ordered_json{{"questionId", alert.question_id},
                      {"textAr", or_null(alert.text_ar)},
                      {"textEn", or_null(alert.text_en)},
                      {"answer", or_null(alert.answer)}};
}

ordered_json alert_summary_to_json(const vx::db::AlertSummary& summary) {
  // Both lists start as arrays, so a patient without alerts gets [] for each, not null.
  ordered_json autos = ordered_json::array();
  for (const auto& a : summary.auto_alerts) autos.push_back(auto_alert_to_json(a));
  ordered_json manual = ordered_json::array();
  for (const auto& m : summary.manual) manual.push_back(manual_alert_to_json(m));
  // The moves leave `autos` and `manual` unusable, so nothing may read them after this.
  return ordered_json{{"auto", std::move(autos)},
                      {"manual", std::move(manual)},
                      {"lastAcknowledgedAt", or_null(summary.last_acknowledged_at)},
                      {"lastAcknowledgedBy", or_null(summary.last_acknowledged_by)}};
}

}  // namespace vx::app
