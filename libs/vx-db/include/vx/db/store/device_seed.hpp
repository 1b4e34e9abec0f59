#pragma once
// The device's Ed25519 signing seed, kept in local_device.device_secret sealed
// to this computer ("VXW1" + sealed blob), with the public key beside it in
// the clear. Functions take the connection or handle they work on.

#include <cstdint>
#include <span>
#include <vector>

#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

class Db;

inline constexpr std::string_view DEVICE_SEED_MAGIC = "VXW1";

// "VXW1" followed by the seed sealed to this computer.
DbResult<std::vector<std::uint8_t>> seal_device_seed(std::span<const std::uint8_t> seed);

// Makes a key pair when the row has none, seals a seed stored in the older
// bare form, and leaves a sealed seed alone. Runs on the writing connection
// while the database is being opened.
DbResult<void> ensure_device_seed(Connection& writer);

// The 32-byte seed, unsealed, under the reading connection's lock.
DbResult<vx::core::SecretBytes> load_device_seed(Db& db);

}  // namespace vx::db
