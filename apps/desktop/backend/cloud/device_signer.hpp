#pragma once
// This device's signer for the cloud calls it signs, as a command error when
// it cannot be loaded. After a key recovery on another computer the seed
// stays sealed to the old machine key: that is "cloud_device_key_lost", so
// that the user learns what to do instead of an internal failure.

#include <expected>

#include "app/app_error.hpp"
#include "vx/cloud/signed.hpp"
#include "vx/db/store/db.hpp"

namespace vx::app {

inline constexpr const char* kDeviceKeyLost = "cloud_device_key_lost";

// True for the failure of unsealing the seed on this computer.
bool is_device_key_lost(const vx::db::DbError& error);

std::expected<vx::cloud::DeviceSigner, AppError> load_cloud_signer(vx::db::Db& db);

// Whether this device's seed no longer unseals on this computer.
bool device_key_lost(vx::db::Db& db);

}  // namespace vx::app
