#pragma once
// The JSON form of a backup's summary that the backup commands answer.

#include <nlohmann/json.hpp>

#include "vx/db/backup/backup_container.hpp"

namespace vx::app {

// {appVersion, schemaVersion, orgId, createdAt, counts, blobCount, sizeBytes,
// needsMigration}, in this order.
nlohmann::ordered_json serialize_backup_info(const vx::db::BackupInfo& info);

}  // namespace vx::app
