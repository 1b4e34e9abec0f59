#pragma once
// The push of a cloud sync run: every change this device holds that the
// relay lacks, per origin (its own and those it received from others), as
// sealed batches of one contiguous range each, cut by clock entries so that
// one origin sequence never splits and halved while too large; gap answers
// followed over at most three passes; a quarantined answer taken to mean that
// this device's clock runs ahead. And the own-clock guard that remembers it.
// Caller's thread; reads take the reading connection one query at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/sync/cloud_report.hpp"
#include "vx/sync/relay.hpp"
#include "vx/sync/stream.hpp"

namespace vx::sync {

// A batch bigger than this is cut smaller while it holds 101 entries or more.
inline constexpr std::uint64_t kPushBatchMaxBytes = 3'500'000;
inline constexpr std::uint64_t kPushHalvingFloor = 101;

struct PushOutcomeOfRun {
  bool quarantined = false;
  std::int64_t ahead_ms = 0;  // of the last quarantined answer
};

// The newest wall time among the clocks of the chunks' column changes; clock
// texts other than 32 lower-case hex digits are skipped; 0 when none.
std::int64_t batch_max_hlc_ms(const std::vector<BatchPayload>& bodies);

// Pushes what the relay's `heads` lack, updating them with every answer.
// `max_batch_bytes` is the size limit (tests lower it).
SyncResult<PushOutcomeOfRun> cloud_push(vx::db::Db& db, const Relay& relay, OrgKey key, VersionVector& heads,
                                        const std::string& own_device, const CloudSyncSettings& settings,
                                        SyncReport& report, std::uint64_t max_batch_bytes = kPushBatchMaxBytes);

// After the push: a quarantined answer sets the report's flag and warning and
// stores the record; otherwise a stored record is deleted (a damaged one,
// which reads as none, stays).
vx::db::DbResult<void> keep_own_clock_guard(vx::db::Db& db, const PushOutcomeOfRun& push,
                                            const CloudSyncSettings& settings, SyncReport& report);

}  // namespace vx::sync
