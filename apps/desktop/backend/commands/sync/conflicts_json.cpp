#include "commands/sync/conflicts_json.hpp"

#include <utility>

#include "app/optional_json.hpp"

namespace vx::app {

using optional_json::or_null;

nlohmann::ordered_json conflict_counts_to_json(const vx::db::ConflictCounts& c) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["overwritten"] = c.overwritten;
  j["schedule"] = c.schedule;
  j["numbers"] = c.numbers;
  j["duplicates"] = c.duplicates;
  return j;
}

nlohmann::ordered_json conflict_appointment_to_json(const vx::db::ConflictAppointment& a) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = a.id;
  j["patient"] = or_null(a.patient);
  j["doctor"] = or_null(a.doctor);
  j["chair"] = or_null(a.chair);
  j["startAt"] = or_null(a.start_at);
  j["endAt"] = or_null(a.end_at);
  j["status"] = or_null(a.status);
  return j;
}

nlohmann::ordered_json schedule_conflict_to_json(const vx::db::ScheduleConflict& c) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = c.id;
  j["conflictOn"] = c.conflict_on;
  j["a"] = conflict_appointment_to_json(c.a);
  j["b"] = conflict_appointment_to_json(c.b);
  j["stillOverlapping"] = c.still_overlapping;
  return j;
}

nlohmann::ordered_json number_conflict_to_json(const vx::db::NumberConflict& c) {
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  for (const auto& r : c.records) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = r.id;
    j["label"] = r.label;
    records.push_back(std::move(j));
  }
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = c.id;
  j["series"] = c.series;
  j["number"] = c.number;
  j["records"] = std::move(records);
  j["resolution"] = or_null(c.resolution);
  return j;
}

nlohmann::ordered_json overwritten_value_to_json(const vx::db::OverwrittenValue& v) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = v.id;
  j["table"] = v.table;
  j["field"] = v.field;
  j["rowId"] = v.row_id;
  j["record"] = v.record;
  j["lostValue"] = or_null(v.lost_value);
  j["currentValue"] = or_null(v.current_value);
  j["writtenAt"] = v.written_at;
  j["writtenOn"] = or_null(v.written_on);
  return j;
}

}  // namespace vx::app
