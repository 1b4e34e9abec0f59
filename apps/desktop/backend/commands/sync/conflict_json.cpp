#include "commands/sync/conflict_json.hpp"

#include <utility>

#include "dispatch/optional_json.hpp"

namespace vx::app {

using nlohmann::ordered_json;
using optional_json::or_null;

ordered_json number_conflict_to_json(const vx::db::NumberConflict& c) {
  ordered_json records = ordered_json::array();
  for (const auto& r : c.records) {
    ordered_json j = ordered_json::object();
    j["id"] = r.id;
    j["label"] = r.label;
    records.push_back(std::move(j));
  }
  ordered_json j = ordered_json::object();
  j["id"] = c.id;
  j["series"] = c.series;
  j["number"] = c.number;
  j["records"] = std::move(records);
  j["resolution"] = or_null(c.resolution);
  return j;
}

ordered_json overwritten_value_to_json(const vx::db::OverwrittenValue& v) {
  ordered_json j = ordered_json::object();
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
