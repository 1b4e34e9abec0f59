#pragma once
// Stored files through the relay: every stored file the relay lacks goes up
// sealed as it lies on disk, under a name only the clinic's key yields, and
// files the clinic's rows refer to but this device lacks come down, a limited
// number per run, accepted only once they open under the key and match their
// hash. Caller's thread; no connection is held across a relay call.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "vx/db/store/db.hpp"
#include "vx/sync/cloud_report.hpp"
#include "vx/sync/relay.hpp"
#include "vx/sync/stream.hpp"

namespace vx::sync {

// HMAC-SHA256 keyed with the organisation data key over the hash text, in
// lower-case hex.
std::string relay_blob_name(OrgKey key, std::string_view hash);

// Marks the file as held by the relay; no row is no error.
vx::db::DbResult<void> mark_blob_uploaded(vx::db::Db& db, std::string_view hash);

// Uploads what the relay lacks, then fetches up to `fetch_limit` missing files.
SyncResult<void> cloud_push_blobs(vx::db::Db& db, const std::filesystem::path& blob_root, const Relay& relay,
                                  std::uint64_t fetch_limit, SyncReport& report);

// True when a new file was stored; false when the relay has no such file or
// it was already here.
SyncResult<bool> cloud_fetch_blob(vx::db::Db& db, const std::filesystem::path& blob_root, const Relay& relay,
                                  std::string_view hash);

}  // namespace vx::sync
