#include "commands/sync/device_json.hpp"

#include "app/optional_json.hpp"
#include "vx/db/clinic/file_number.hpp"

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
  j["isFormerThisDevice"] = row.is_former_this_device;
  j["restoredAs"] = or_null(row.restored_as);
  return j;
}

vx::db::DbResult<ordered_json> restored_from_json(vx::db::Db& db) {
  auto former = vx::db::load_former_identity(db);
  if (!former) return std::unexpected(std::move(former.error()));
  if (!*former) return ordered_json(nullptr);
  auto issuer = vx::db::read_issuer_state(db);
  // A clinic without its numbering row has no numbering to take back.
  if (!issuer && !issuer.error().is(vx::db::DbErrorKind::NotFound)) return std::unexpected(std::move(issuer.error()));
  ordered_json j = ordered_json::object();
  j["deviceId"] = (*former)->device_id;
  j["at"] = (*former)->restored_at;
  j["numbering"] = issuer && issuer->issuer_device_id == (*former)->device_id;
  j["connected"] = (*former)->connected_at.has_value();
  j["copied"] = (*former)->copied;
  return j;
}

}  // namespace vx::app
