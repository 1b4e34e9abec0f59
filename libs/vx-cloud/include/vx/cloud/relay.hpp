#pragma once
// CloudRelay: the relay as the cloud service serves it. Every operation is
// one or more device-signed calls of "sync-pull", "sync-push", "blob-put",
// "blob-get", "odk-fetch" or "digest-publish", and the bytes of batches
// (except a push), snapshots and files go to and from the pre-signed storage
// addresses those calls hand out. It holds nothing that changes: share one
// between threads; only the client's clock offset is written, atomically.

#include <memory>

#include "vx/cloud/client.hpp"
#include "vx/cloud/signed.hpp"
#include "vx/sync/relay.hpp"

namespace vx::cloud {

class CloudRelay final : public vx::sync::Relay {
 public:
  CloudRelay(CloudClient client, std::shared_ptr<const DeviceSigner> signer);

  vx::sync::RelayResult<vx::sync::PullList> relay_list(const vx::sync::VersionVector& since) const override;
  vx::sync::RelayResult<std::vector<std::uint8_t>> relay_batch_url(const std::string& batch_id) const override;
  vx::sync::RelayResult<vx::sync::PushOutcome> relay_push_batch(const vx::sync::BatchMeta& meta,
                                                                std::span<const std::uint8_t> bytes) const override;
  vx::sync::RelayResult<void> relay_upload_snapshot(const vx::sync::SnapshotMeta& meta,
                                                    std::span<const std::uint8_t> bytes) const override;
  vx::sync::RelayResult<std::vector<std::uint8_t>> relay_snapshot_url(const std::string& snapshot_id) const override;
  vx::sync::RelayResult<std::uint64_t> relay_prune(std::int64_t cutoff_ms) const override;
  vx::sync::RelayResult<bool> relay_blob_exists(const std::string& key) const override;
  vx::sync::RelayResult<void> relay_upload_blob(const std::string& key,
                                                std::span<const std::uint8_t> bytes) const override;
  vx::sync::RelayResult<std::optional<std::vector<std::uint8_t>>> relay_blob_url(const std::string& key) const override;
  vx::sync::RelayResult<std::optional<vx::sync::OrgKeyAnswer>> relay_fetch_odk() const override;
  vx::sync::RelayResult<void> relay_no_value() const override;
  vx::sync::RelayResult<vx::sync::DigestPublishOutcome> relay_publish_digest(
      std::int64_t version, std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> payload) const override;
  vx::sync::RelayResult<vx::sync::IssuerClaim> relay_issuer_claim(std::int64_t epoch, bool forced) const override;

 private:
  // One signed JSON call; a refusal stays a CloudError for the caller to map.
  CloudResult<nlohmann::json> post(std::string_view function_name, const nlohmann::json& body,
                                   std::chrono::seconds timeout) const;
  // A download address asked of "sync-pull" for a batch or a snapshot, fetched.
  vx::sync::RelayResult<std::vector<std::uint8_t>> pull_download(std::string_view action,
                                                                 const std::string& id) const;

  CloudClient client_;
  std::shared_ptr<const DeviceSigner> signer_;
  std::shared_ptr<vx::platform::Transport> storage_;  // the client's transport, unsigned transfers
};

// The push body: the meta JSON's length (4 bytes, big-endian), the compact
// meta JSON of six keys in byte order, then `bytes` unchanged; `internal`
// when the meta cannot be written.
vx::sync::RelayResult<std::vector<std::uint8_t>> relay_push_body(const vx::sync::BatchMeta& meta,
                                                                 std::span<const std::uint8_t> bytes);

}  // namespace vx::cloud
