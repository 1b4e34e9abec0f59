#pragma once
// The relay of one clinic's computers: batches with their per-organisation
// numbers, heads, the latest snapshot and pruning, stored files, the
// organisation key's wrap, the doctors' digest and the issuer claim, each
// within the signing device's organisation; and the storage its signed
// addresses name.

#include <optional>

#include "context.hpp"
#include "vx/cloud_wire/storage_address.hpp"

namespace vx::cloudsvc {

struct RelayCaller {
  std::string device_id;
  std::string org_id;
  std::string origin;  // where storage addresses point
};

// "sync-push" with a binary body.
Handled push_batch(Ctx& ctx, const RelayCaller& caller, const std::string& body);
// "sync-pull", "sync-push" (JSON actions), "blob-put", "blob-get", "odk-fetch", "digest-publish".
Handled relay_function(Ctx& ctx, const std::string& name, const RelayCaller& caller, const json& body);
// The object `call`'s storage address names, and the clinic and computer it
// was handed to, when the service signed it for the call's method and it
// has not expired.
std::optional<vx::cloud_wire::SignedObject> signed_storage(const Config& config, const Call& call, std::int64_t now_ms);
// A GET or PUT of a storage address.
Handled storage(Ctx& ctx);

}  // namespace vx::cloudsvc
