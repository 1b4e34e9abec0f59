/*
 * Turns one visit row into the JSON object that the visit commands send back. The patient fields
 * and the counts are built as nested objects and moved into the result. Since ordered_json keeps
 * insertion order, the order of the assignments is the order of keys in the reply.
 */
#include "commands/clinical/visit_json.hpp"

#include "app/optional_json.hpp"

namespace vx::app {

using Json = nlohmann::ordered_json;
using optional_json::or_null;

Json visit_to_json(const vx::db::Visit& v) {
  Json j = Json::object();
  j["id"] = v.id;
  Json patient = Json::object();
  patient["id"] = v.patient_id;
  patient["fileNumber"] = or_null(v.file_number);
  patient["nameAr"] = or_null(v.name_ar);
  patient["nameEn"] = or_null(v.name_en);
  j["patient"] = std::move(patient);
  j["appointmentId"] = or_null(v.appointment_id);
  j["doctorId"] = or_null(v.doctor_id);
  j["chairId"] = or_null(v.chair_id);
  j["visitDate"] = v.visit_date;
  j["startedAt"] = or_null(v.started_at);
  j["endedAt"] = or_null(v.ended_at);
  j["chiefComplaint"] = or_null(v.chief_complaint);
  // Only Closed becomes "closed"; any other status value is reported as "open".
  j["status"] = v.status == vx::db::VisitStatus::Closed ? "closed" : "open";
  j["inChair"] = v.in_chair;
  j["patientTrashed"] = v.patient_trashed;
  Json counts = Json::object();
  counts["notes"] = v.counts.notes;
  counts["procedures"] = v.counts.procedures;
  counts["images"] = v.counts.images;
  j["counts"] = std::move(counts);
  return j;
}

}  // namespace vx::app
