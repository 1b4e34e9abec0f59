#pragma once
// A device of the clinic as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/clinic/devices.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"

namespace vx::app {

// {id, name, isThisDevice, status, lastSeenAt, appVersion, joinedAt,
// isFormerThisDevice}, absent values null.
nlohmann::ordered_json device_row_to_json(const vx::db::DeviceRow& row);

// What the screens say of a computer that a restore of its own backup gave a
// new identity: {deviceId (the former one), at, numbering (file numbers are
// still given to the former identity), connected (the cloud has taken
// the new identity since)}; null when this computer was not so restored.
vx::db::DbResult<nlohmann::ordered_json> restored_from_json(vx::db::Db& db);

}  // namespace vx::app
