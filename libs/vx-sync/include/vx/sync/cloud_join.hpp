#pragma once
// Joining an existing clinic instead of creating one: the organisation's id
// and data key learned from a sync file, from the relay or from the caller,
// unwrapped with the clinic's recovery code where it comes wrapped, stored,
// this device registered, and (from a file) the file's data imported; and the
// estimate of a join through the relay. A device that already belongs to a
// clinic is refused before anything is opened or asked. Caller's thread; no
// connection is held across a relay call; the unwrapped key is wiped.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/sync/file.hpp"
#include "vx/sync/relay.hpp"

namespace vx::sync {

struct JoinPlan {
  std::uint64_t batches = 0;
  std::uint64_t bytes = 0;
  std::uint64_t estimated_ms = 0;  // whole MiB × 6000 + batches × 150
  bool recommend_file = false;     // above 15 minutes
  bool operator==(const JoinPlan&) const = default;
};

// A given `join_state` (JSON text) is stored with the membership, in its
// transaction: a join that fails after it leaves that record behind.

// The import result of the file after the membership is stored. A file of
// a newer schema is refused before the code is tried; `progress` follows the
// import of the file's stream.
SyncResult<FileImportResult> join_org_from_file(vx::db::Db& db, const std::filesystem::path& blob_root,
                                                const std::filesystem::path& file, std::string_view recovery_code,
                                                std::string_view device_name, std::string_view device_version,
                                                std::optional<std::string_view> join_state = std::nullopt,
                                                const Progress& progress = {}, const PhaseReport& phase = {});

// sync_refused "no clinic to join" when the relay holds no key for this device.
SyncResult<void> join_org_from_relay(vx::db::Db& db, const Relay& relay, std::string_view recovery_code,
                                     std::string_view device_name, std::string_view device_version,
                                     std::optional<std::string_view> join_state = std::nullopt);

SyncResult<void> join_org_with_key(vx::db::Db& db, const std::string& org_id, std::span<const std::uint8_t> odk,
                                   std::span<const std::uint8_t> wrapped_odk, std::string_view device_name,
                                   std::string_view device_version,
                                   std::optional<std::string_view> join_state = std::nullopt);

SyncResult<JoinPlan> cloud_join_plan(const Relay& relay, const VersionVector& vv);

// The plan of a list answer for the vector it was asked with.
JoinPlan join_plan_of(const PullList& list, bool from_nothing);

}  // namespace vx::sync
