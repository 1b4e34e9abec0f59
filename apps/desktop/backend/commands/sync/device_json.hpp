#pragma once
// A device of the clinic as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/clinic/devices.hpp"

namespace vx::app {

// {id, name, isThisDevice, status, lastSeenAt, appVersion}, absent values null.
nlohmann::ordered_json device_row_to_json(const vx::db::DeviceRow& row);

}  // namespace vx::app
