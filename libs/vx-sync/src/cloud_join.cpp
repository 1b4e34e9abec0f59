#include "vx/sync/cloud_join.hpp"

#include <fcntl.h>

#include <algorithm>

#include "vx/core/hex.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/db/store/join.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/platform/unique_fd.hpp"
#include "vx/sync/extract.hpp"
#include "vx/sync/file_format.hpp"

namespace vx::sync {

namespace {

SyncError already_member() {
  return SyncError(vx::db::DbError::forbidden("this device already belongs to an organization"));
}

// Every failure to open the wrapped key reads alike, so nothing tells a wrong
// code from damaged bytes.
SyncResult<vx::core::SecretBytes> unwrap(std::span<const std::uint8_t> wrapped, std::string_view code) {
  auto opened = vx::core::unwrap_key_with_code(wrapped, code);
  if (!opened || opened->size() != vx::core::SEAL_KEY_BYTES)
    return std::unexpected(SyncError(vx::db::DbError::validation("recovery_mismatch")));
  return std::move(*opened);
}

SyncResult<void> become_member(vx::db::Db& db, const std::string& org_id, std::span<const std::uint8_t> odk,
                               std::span<const std::uint8_t> wrapped, std::string_view name,
                               std::string_view version, std::optional<std::string_view> join_state) {
  if (auto joined = vx::db::join_organization(db, org_id, odk, wrapped, join_state); !joined)
    return std::unexpected(SyncError(joined.error()));
  if (auto registered = vx::db::register_local_device(db, name, version); !registered)
    return std::unexpected(SyncError(registered.error()));
  return {};
}

}  // namespace

SyncResult<FileImportResult> join_org_from_file(vx::db::Db& db, const std::filesystem::path& blob_root,
                                                const std::filesystem::path& file, std::string_view recovery_code,
                                                std::string_view device_name, std::string_view device_version,
                                                std::optional<std::string_view> join_state, const Progress& progress,
                                                const PhaseReport& phase) {
  if (vx::db::db_org_id(db)) return std::unexpected(already_member());
  Manifest manifest;
  {
    auto fd = open_sync_file(file);
    if (!fd) return std::unexpected(fd.error());
    FdReader raw(fd->get());
    auto head = read_sync_file_header(raw);
    if (!head) return std::unexpected(head.error());
    manifest = std::move(head->manifest);
  }
  // Refused here, not by the import: the membership would otherwise be
  // stored for a file whose data this program cannot read.
  if (manifest.schema_version > kSchemaVersion)
    return std::unexpected(SyncError::update_app(manifest.schema_version, kSchemaVersion));
  auto wrapped = vx::core::from_hex(manifest.wrapped_odk);
  if (!wrapped) return std::unexpected(SyncError::corrupt());
  auto odk = unwrap(*wrapped, recovery_code);
  if (!odk) return std::unexpected(odk.error());
  if (auto member =
          become_member(db, manifest.org_id, odk->span(), *wrapped, device_name, device_version, join_state);
      !member)
    return std::unexpected(member.error());
  return import_sync_file(db, blob_root, file, progress, ImportProbe{}, phase);
}

SyncResult<void> join_org_from_relay(vx::db::Db& db, const Relay& relay, std::string_view recovery_code,
                                     std::string_view device_name, std::string_view device_version,
                                     std::optional<std::string_view> join_state) {
  if (vx::db::db_org_id(db)) return std::unexpected(already_member());
  auto fetched = relay.relay_fetch_odk();
  if (!fetched) return std::unexpected(fetched.error());
  if (!*fetched) return std::unexpected(SyncError::refused("no clinic to join"));
  auto odk = unwrap((*fetched)->wrapped_odk, recovery_code);
  if (!odk) return std::unexpected(odk.error());
  return become_member(db, (*fetched)->org_id, odk->span(), (*fetched)->wrapped_odk, device_name, device_version,
                       join_state);
}

SyncResult<void> join_org_with_key(vx::db::Db& db, const std::string& org_id, std::span<const std::uint8_t> odk,
                                   std::span<const std::uint8_t> wrapped_odk, std::string_view device_name,
                                   std::string_view device_version, std::optional<std::string_view> join_state) {
  if (vx::db::db_org_id(db)) return std::unexpected(already_member());
  return become_member(db, org_id, odk, wrapped_odk, device_name, device_version, join_state);
}

JoinPlan join_plan_of(const PullList& list, bool from_nothing) {
  JoinPlan plan;
  plan.batches = std::max<std::uint64_t>(list.pending_batches, list.batches.size());
  std::uint64_t listed = 0;
  for (const BatchMeta& b : list.batches) listed += b.size;
  plan.bytes = std::max(list.pending_bytes, listed);
  if (from_nothing && list.latest_snapshot) plan.bytes = std::max(plan.bytes, list.latest_snapshot->size);
  plan.estimated_ms = (plan.bytes / 1'048'576u) * 6000u + plan.batches * 150u;
  plan.recommend_file = plan.estimated_ms > 900'000u;
  return plan;
}

SyncResult<JoinPlan> cloud_join_plan(const Relay& relay, const VersionVector& vv) {
  auto list = relay.relay_list(vv);
  if (!list) return std::unexpected(list.error());
  return join_plan_of(*list, vv.empty());
}

}  // namespace vx::sync
