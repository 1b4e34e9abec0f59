#pragma once
// Sync bookkeeping: this device's version vector, its compact JSON form, the
// record of each local write transaction in sync_tx, and how far peers have
// seen this device's own transactions. Functions work on the connection they
// are given and take no lock; the caller holds that connection's mutex.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// Origin device id → highest origin sequence, iterated in byte order of ids.
using VersionVector = std::map<std::string, std::int64_t>;

// The local vector: sync_vv, plus this device's own entry from next_origin_seq.
DbResult<VersionVector> load_version_vector(Connection& conn);

// Compact JSON object, keys in byte order: {} for the empty vector. Bytes of
// an id that are not UTF-8 are replaced; record_sync_tx refuses such an id.
std::string vv_to_json(const VersionVector& vv);

// Records a local transaction in sync_tx with the author's vector, unless the
// transaction stamped no synced column (then nothing is written).
DbResult<void> record_sync_tx(Connection& conn, std::string_view device_id, std::int64_t origin_seq,
                              const std::optional<std::string>& user_id);

// The highest sequence of `device_id` in any peer's last known vector; 0 if none.
// Vectors that are not JSON objects of integers are skipped.
DbResult<std::int64_t> peer_acked_seq(Connection& conn, std::string_view device_id);

}  // namespace vx::db
