/*
 * Turns chart records into ordered JSON, so members appear in the order they are assigned here.
 * The functions are pure and cannot refuse a record; loading and error handling stay with the
 * callers. An event embeds its finding through the same serializer that the chart and undo replies
 * use, so a change to a finding's members shows in all of them.
 */
#include "commands/clinical/chart_json.hpp"

#include "app/optional_json.hpp"

namespace vx::app {

using Json = nlohmann::ordered_json;
using optional_json::or_null;

Json chart_meta_to_json(vx::core::ToothNumbering numbering, const std::vector<vx::db::ChartTooth>& teeth) {
  Json out = Json::object();
  out["numbering"] = vx::core::tooth_numbering_text(numbering);
  Json list = Json::array();
  for (const auto& t : teeth) {
    Json j = Json::object();
    j["fdi"] = t.fdi;
    j["label"] = t.label;
    j["text"] = t.text;
    j["quadrant"] = t.quadrant;
    j["position"] = t.position;
    j["upper"] = t.upper;
    j["primary"] = t.primary;
    j["anterior"] = t.anterior;
    list.push_back(std::move(j));
  }
  out["teeth"] = std::move(list);
  return out;
}

Json serialize_tooth_finding(const vx::db::Finding& f) {
  Json j = Json::object();
  j["id"] = f.id;
  j["patientId"] = f.patient_id;
  j["tooth"] = f.tooth_fdi;
  // Empty optionals are written as null, so the member is present in every finding.
  j["surfaces"] = or_null(f.surfaces);
  j["condition"] = vx::core::tooth_condition_text(f.condition);
  j["material"] = or_null(f.material);
  j["notes"] = or_null(f.notes);
  j["visitId"] = or_null(f.recorded_visit_id);
  j["source"] = vx::db::finding_source_text(f.source);
  j["performedProcedureId"] = or_null(f.performed_procedure_id);
  j["recordedAt"] = f.created_at;
  j["removedAt"] = or_null(f.deleted_at);
  return j;
}

Json chart_event_to_json(const vx::db::ChartEvent& e) {
  Json j = Json::object();
  j["date"] = e.date;
  // Any kind other than `Added` is reported as "removed"; a new enum value would need its own case
  // here.
  j["kind"] = e.kind == vx::db::ChartEventKind::Added ? "added" : "removed";
  j["at"] = e.at;
  j["finding"] = serialize_tooth_finding(e.finding);
  return j;
}

}  // namespace vx::app
