#include "commands/sync/device_json.hpp"

#include "app/optional_json.hpp"

namespace vx::app {

using nlohmann::ordered_json;
using optional_json::or_null;

ordered_json device_row_to_json(const vx::db::DeviceRow& row) {
  ordered_json j = ordered_json::object();
  j["id"] = row.id;
  j["name"] = or_null(row.name);
  j["isThisDevice"] = row.is_this_device;
  j["status"] = row.status;
  j["lastSeenAt"] = or_null(row.last_seen_at);
  j["appVersion"] = or_null(row.app_version);
  j["joinedAt"] = row.joined_at;
  return j;
}

}  // namespace vx::app
