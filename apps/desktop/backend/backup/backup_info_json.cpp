/*
 * Turns a backup's summary into an ordered JSON object, so the members go out in the order of the
 * assignments here.
 */
#include "backup/backup_info_json.hpp"

namespace vx::app {

nlohmann::ordered_json serialize_backup_info(const vx::db::BackupInfo& info) {
  // Made an object up front, so that a backup without counts gives {} and not null.
  nlohmann::ordered_json counts = nlohmann::ordered_json::object();
  for (const auto& [table, n] : info.counts) counts[table] = n;
  nlohmann::ordered_json out;
  out["appVersion"] = info.app_version;
  out["schemaVersion"] = info.schema_version;
  out["orgId"] = info.org_id;
  out["createdAt"] = info.created_at;
  out["counts"] = std::move(counts);
  out["blobCount"] = info.blob_count;
  out["sizeBytes"] = info.size_bytes;
  out["needsMigration"] = info.needs_migration;
  return out;
}

}  // namespace vx::app
