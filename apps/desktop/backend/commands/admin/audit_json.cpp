/*
 * Encodes one audit entry as an ordered JSON object, so the keys reach the reply in the order they
 * are assigned here.
 */
#include "commands/admin/audit_json.hpp"

#include "app/optional_json.hpp"

namespace vx::app {

using nlohmann::ordered_json;
using optional_json::or_null;

ordered_json audit_entry_to_json(const vx::db::AuditEntry& e) {
  ordered_json j = ordered_json::object();
  j["id"] = e.id;
  j["at"] = e.at;
  j["userId"] = or_null(e.user_id);
  j["username"] = or_null(e.username);
  j["deviceId"] = e.device_id;
  j["deviceName"] = or_null(e.device_name);
  j["tbl"] = e.tbl;
  j["rowId"] = e.row_id;
  j["op"] = e.op;
  j["field"] = or_null(e.field);
  j["oldValue"] = or_null(e.old_value);
  j["newValue"] = or_null(e.new_value);
  j["source"] = e.source;
  ordered_json labels = ordered_json::object();
  // Keyed by row id: a second label for the same id replaces the first, and an entry without
  // labels gives {} rather than null.
  for (const auto& l : e.labels) labels[l.id] = l.label;
  j["labels"] = std::move(labels);
  j["settingKey"] = or_null(e.setting_key);
  return j;
}

}  // namespace vx::app
