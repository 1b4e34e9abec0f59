#pragma once
// The last step of a cloud sync run: when the relay's snapshot is old or
// buried under too many batches, a device that holds everything the relay
// holds uploads a fresh one (unless the database is too large for one) and
// then lets the relay prune the batches older than the pruning age that the
// snapshot covers. Caller's thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/sync/cloud_report.hpp"
#include "vx/sync/relay.hpp"
#include "vx/sync/stream.hpp"

namespace vx::sync {

inline constexpr std::uint64_t kSnapshotMaxBytes = 52'428'800;

// Encodes a collected snapshot; tests replace it to reach the size limit.
using SnapshotEncoder = std::function<SyncResult<std::vector<std::uint8_t>>(
    const BatchHeader& header, const std::vector<BatchPayload>& bodies, OrgKey key)>;

// Whether a snapshot is due for the relay's list and this run's pushes.
bool snapshot_due(const PullList& list, std::uint64_t batches_pushed, const CloudSyncSettings& settings);

SyncResult<void> cloud_snapshot_step(vx::db::Db& db, const Relay& relay, const PullList& list,
                                     const VersionVector& heads, OrgKey key, const std::string& own_device,
                                     const CloudSyncSettings& settings, SyncReport& report,
                                     const SnapshotEncoder& encoder = {});

}  // namespace vx::sync
