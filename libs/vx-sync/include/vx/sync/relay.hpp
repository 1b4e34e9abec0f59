#pragma once
// The relay through which the devices of one clinic exchange batches,
// snapshots and stored files when they are not side by side: the records its
// answers carry and the interface the cloud sync is written against. The
// cloud client holds the one real implementation; tests script their own.
// Implementations are shared between threads and change nothing in
// themselves, so every operation may run on several threads at once.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vx/sync/wire.hpp"

namespace vx::sync {

template <class T>
using RelayResult = std::expected<T, SyncError>;

// One batch on the relay, as listed and as pushed.
struct BatchMeta {
  std::string id;
  std::string origin;        // device id of the batch's origin
  std::int64_t from_seq = 0;  // first origin sequence number carried
  std::int64_t to_seq = 0;    // last origin sequence number carried
  std::uint64_t size = 0;     // bytes
  std::string uploaded_by;   // device id
  std::int64_t created_at = 0;  // Unix milliseconds
  std::int64_t max_hlc_ms = 0;  // newest wall time of the batch's clocks
  bool quarantined = false;
  bool operator==(const BatchMeta&) const = default;
};

struct SnapshotMeta {
  std::string id;
  VersionVector vv;  // what the snapshot covers
  std::uint64_t size = 0;
  std::string created_by;
  std::int64_t created_at = 0;
  bool operator==(const SnapshotMeta&) const = default;
};

// A computer of the clinic that the relay no longer serves.
struct RevokedDevice {
  std::string id;
  std::int64_t revoked_at = 0;  // Unix milliseconds
  bool operator==(const RevokedDevice&) const = default;
};

// What the relay offers a device for the version vector it sent.
struct PullList {
  std::vector<BatchMeta> batches;
  std::map<std::string, std::int64_t> heads;  // highest origin sequence held, per origin
  std::optional<SnapshotMeta> latest_snapshot;
  std::uint64_t batch_count = 0;
  std::uint64_t pending_batches = 0;
  std::uint64_t pending_bytes = 0;
  std::vector<RevokedDevice> revoked_devices;  // every one of the clinic's, oldest revocation first
  bool operator==(const PullList&) const = default;
};

struct IssuerClaim {
  bool granted = false;
  std::string holder;
  std::optional<std::int64_t> latest_epoch;
  bool operator==(const IssuerClaim&) const = default;
};

// "accepted" and "duplicate" both read as Accepted.
enum class PushKind { Accepted, Gap, Quarantined };

struct PushOutcome {
  PushKind kind = PushKind::Accepted;
  std::int64_t head = 0;  // the relay's head for the origin, 0 when not told
  bool operator==(const PushOutcome&) const = default;
};

struct OrgKeyAnswer {
  std::string org_id;
  std::vector<std::uint8_t> wrapped_odk;  // wrapped by the recovery code
  bool operator==(const OrgKeyAnswer&) const = default;
};

struct DigestPublishOutcome {
  bool published = true;
  std::int64_t expected_version = 0;  // when stale: the version the relay expects
  bool operator==(const DigestPublishOutcome&) const = default;
};

class Relay {
 public:
  virtual ~Relay() = default;

  virtual RelayResult<PullList> relay_list(const VersionVector& since) const = 0;
  virtual RelayResult<std::vector<std::uint8_t>> relay_batch_url(const std::string& batch_id) const = 0;
  virtual RelayResult<PushOutcome> relay_push_batch(const BatchMeta& meta,
                                                    std::span<const std::uint8_t> bytes) const = 0;
  virtual RelayResult<void> relay_upload_snapshot(const SnapshotMeta& meta,
                                                  std::span<const std::uint8_t> bytes) const = 0;
  virtual RelayResult<std::vector<std::uint8_t>> relay_snapshot_url(const std::string& snapshot_id) const = 0;
  // The number of items the relay removed.
  virtual RelayResult<std::uint64_t> relay_prune(std::int64_t cutoff_ms) const = 0;
  virtual RelayResult<bool> relay_blob_exists(const std::string& key) const = 0;
  virtual RelayResult<void> relay_upload_blob(const std::string& key, std::span<const std::uint8_t> bytes) const = 0;
  // None when the relay holds no such file.
  virtual RelayResult<std::optional<std::vector<std::uint8_t>>> relay_blob_url(const std::string& key) const = 0;
  // None when the relay holds no key for this device's organisation.
  virtual RelayResult<std::optional<OrgKeyAnswer>> relay_fetch_odk() const = 0;
  // Sends nothing and always succeeds.
  virtual RelayResult<void> relay_no_value() const = 0;
  virtual RelayResult<DigestPublishOutcome> relay_publish_digest(std::int64_t version,
                                                                 std::span<const std::uint8_t, 32> key,
                                                                 std::span<const std::uint8_t> payload) const = 0;
  virtual RelayResult<IssuerClaim> relay_issuer_claim(std::int64_t epoch, bool forced) const = 0;
};

}  // namespace vx::sync
