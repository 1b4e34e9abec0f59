/*
 * Carries the sync relay's operations to the cloud functions, with the device signer on each call,
 * and moves bulk bytes through storage addresses those functions hand out. A download asks for an
 * address and then fetches from it; an upload asks for one, puts the bytes there and then commits.
 * A batch push differs, as its bytes travel inside the call behind a small header. Failed calls
 * are translated by relay_error_from_answer, and an answer without a needed address counts as
 * offline.
 */
#include "vx/cloud/relay.hpp"

#include <limits>

#include "vx/cloud/answer.hpp"
#include "vx/cloud/relay_answers.hpp"
#include "vx/cloud/relay_errors.hpp"
#include "vx/core/ids.hpp"

namespace vx::cloud {

namespace {

using nlohmann::json;
using vx::sync::RelayResult;
using vx::sync::SyncError;

// The push has the longest limit, as that call carries the batch's bytes itself; the JSON calls
// for lists, addresses and commits use the shortest.
constexpr std::chrono::seconds kCallTimeout{30};
constexpr std::chrono::seconds kPushTimeout{120};
constexpr std::chrono::seconds kDigestTimeout{60};

// Starting from an object matters for an empty vector, which would otherwise be sent as null
// instead of {}.
json vv_json(const vx::sync::VersionVector& vv) {
  json out = json::object();
  for (const auto& [device, seq] : vv) out[device] = seq;
  return out;
}

std::string standard_base64(std::span<const std::uint8_t> bytes) {
  return vx::core::base64_encode_with_alphabet(bytes, vx::core::Base64Alphabet::Standard, /*padded=*/true);
}

// Both tests are needed: the text alone could belong to another kind of error, and most refusals
// do not mean that something is absent.
bool is_not_found(const SyncError& e) { return e.is(vx::sync::SyncErrorKind::Refused) && e.text() == "not_found"; }

}  // namespace

// The parameter is moved away first, so the storage part takes the transport from client_. This
// relies on client_ being declared before storage_ in the class, as members are initialised in
// declaration order.
CloudRelay::CloudRelay(CloudClient client, std::shared_ptr<const DeviceSigner> signer)
    : client_(std::move(client)), signer_(std::move(signer)), storage_(client_.transport) {}

// The options borrow the signer's address, which stays valid during the call because the relay
// shares ownership of it. No owner token is set here.
CloudResult<json> CloudRelay::post(std::string_view function_name, const json& body,
                                   std::chrono::seconds timeout) const {
  CallOptions options;
  options.signer = signer_.get();
  options.timeout = timeout;
  return cloud_post_json(client_, function_name, body, options);
}

// An unreadable list is reported as offline with the reader's reason behind it, for example "list
// answer: batches: missing".
RelayResult<vx::sync::PullList> CloudRelay::relay_list(const vx::sync::VersionVector& since) const {
  auto answer = post("sync-pull", json{{"action", "list"}, {"since", vv_json(since)}}, kCallTimeout);
  if (!answer) return std::unexpected(relay_error_from_answer(answer.error()));
  auto list = read_pull_list(*answer);
  if (!list) return std::unexpected(SyncError::offline("list answer: " + list.error()));
  return std::move(*list);
}

// The action picks what the id refers to. The first call yields only an address; the bytes come
// from a second request to storage, so either step can fail on its own.
RelayResult<std::vector<std::uint8_t>> CloudRelay::pull_download(std::string_view action,
                                                                 const std::string& id) const {
  auto answer = post("sync-pull", json{{"action", action}, {"id", id}}, kCallTimeout);
  if (!answer) return std::unexpected(relay_error_from_answer(answer.error()));
  auto url = text_member(*answer, "url");
  if (!url) return std::unexpected(SyncError::offline("no download address"));
  return relay_storage_get(*storage_, *url);
}

RelayResult<std::vector<std::uint8_t>> CloudRelay::relay_batch_url(const std::string& batch_id) const {
  return pull_download("batch", batch_id);
}

RelayResult<std::vector<std::uint8_t>> CloudRelay::relay_snapshot_url(const std::string& snapshot_id) const {
  return pull_download("snapshot", snapshot_id);
}

// Lays out a push body as a four-byte length, the JSON header of that length, and then the batch
// bytes up to the end. The batch needs no length of its own, because it is whatever follows the
// header.
RelayResult<std::vector<std::uint8_t>> relay_push_body(const vx::sync::BatchMeta& meta,
                                                       std::span<const std::uint8_t> bytes) {
  const json meta_json = {{"created_at", meta.created_at}, {"from_seq", meta.from_seq}, {"id", meta.id},
                          {"max_hlc_ms", meta.max_hlc_ms}, {"origin", meta.origin},    {"to_seq", meta.to_seq}};
  std::string text;
  // Writing JSON throws when a text is not valid UTF-8; the exception is turned into an error
  // result here so it does not escape to the sync code.
  try {
    text = meta_json.dump();
  } catch (const json::exception& e) {
    return std::unexpected(SyncError::internal(e.what()));
  }
  // Must precede the narrowing below, or a longer header would be announced with a wrapped length.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(SyncError::internal("push meta too long"));
  }
  const auto length = static_cast<std::uint32_t>(text.size());
  std::vector<std::uint8_t> body;
  body.reserve(4 + text.size() + bytes.size());
  // Writes the highest byte first: a header of 300 bytes is announced as 0, 0, 1, 44.
  for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(length >> shift));
  body.insert(body.end(), text.begin(), text.end());
  body.insert(body.end(), bytes.begin(), bytes.end());
  return body;
}

// A gap or a quarantined batch is a successful result with its own kind, not an error, so the
// caller has to look at the kind before treating the batch as delivered.
RelayResult<vx::sync::PushOutcome> CloudRelay::relay_push_batch(const vx::sync::BatchMeta& meta,
                                                                std::span<const std::uint8_t> bytes) const {
  auto body = relay_push_body(meta, bytes);
  if (!body) return std::unexpected(body.error());
  CallOptions options;
  options.signer = signer_.get();
  options.timeout = kPushTimeout;
  auto answer = cloud_call(client_, "sync-push", std::move(*body), "application/octet-stream", options);
  if (!answer) return std::unexpected(relay_error_from_answer(answer.error()));
  auto outcome = read_push_outcome(*answer);
  if (!outcome) return std::unexpected(SyncError::offline("unexpected push answer"));
  return *outcome;
}

// The three steps depend on each other: the first call gives the address, the bytes go to storage,
// and the commit is sent only once they are there. A failure on the way returns before the commit.
// The id and size are the same in both calls, while the version vector goes only with the commit.
RelayResult<void> CloudRelay::relay_upload_snapshot(const vx::sync::SnapshotMeta& meta,
                                                    std::span<const std::uint8_t> bytes) const {
  const auto size = static_cast<std::uint64_t>(bytes.size());
  auto init = post("sync-push", json{{"action", "snapshot_init"}, {"id", meta.id}, {"size", size}}, kCallTimeout);
  if (!init) return std::unexpected(relay_error_from_answer(init.error()));
  auto url = text_member(*init, "upload_url");
  if (!url) return std::unexpected(SyncError::offline("no upload address"));
  if (auto put = relay_storage_put(*storage_, *url, bytes); !put) return put;
  auto commit = post("sync-push",
                     json{{"action", "snapshot_commit"}, {"id", meta.id}, {"size", size}, {"vv", vv_json(meta.vv)}},
                     kCallTimeout);
  if (!commit) return std::unexpected(relay_error_from_answer(commit.error()));
  return {};
}

// A result of 0 can also mean that the answer held no readable count, since read_pruned does not
// report that.
RelayResult<std::uint64_t> CloudRelay::relay_prune(std::int64_t cutoff_ms) const {
  auto answer = post("sync-push", json{{"action", "prune"}, {"cutoff_ms", cutoff_ms}}, kCallTimeout);
  if (!answer) return std::unexpected(relay_error_from_answer(answer.error()));
  return read_pruned(*answer);
}

// Only a boolean true counts as present; a missing or mistyped member reads as false. A failed
// call stays an error and is not taken for absence.
RelayResult<bool> CloudRelay::relay_blob_exists(const std::string& key) const {
  auto answer = post("blob-put", json{{"action", "has"}, {"key", key}}, kCallTimeout);
  if (!answer) return std::unexpected(relay_error_from_answer(answer.error()));
  if (!answer->is_object()) return false;
  auto it = answer->find("exists");
  return it != answer->end() && it->is_boolean() && it->get<bool>();
}

// Follows the same three steps as a snapshot upload, with the blob's key in place of an id and no
// version vector.
RelayResult<void> CloudRelay::relay_upload_blob(const std::string& key, std::span<const std::uint8_t> bytes) const {
  const auto size = static_cast<std::uint64_t>(bytes.size());
  auto init = post("blob-put", json{{"action", "init"}, {"key", key}, {"size", size}}, kCallTimeout);
  if (!init) return std::unexpected(relay_error_from_answer(init.error()));
  if (init->is_object()) {
    // The service may answer that it already has the blob. That ends the upload as a success with
    // nothing put or committed, so repeating an upload costs a single call.
    auto exists = init->find("exists");
    if (exists != init->end() && exists->is_boolean() && exists->get<bool>()) return {};
  }
  auto url = text_member(*init, "upload_url");
  if (!url) return std::unexpected(SyncError::offline("no upload address"));
  if (auto put = relay_storage_put(*storage_, *url, bytes); !put) return put;
  auto commit = post("blob-put", json{{"action", "commit"}, {"key", key}, {"size", size}}, kCallTimeout);
  if (!commit) return std::unexpected(relay_error_from_answer(commit.error()));
  return {};
}

// Has three results: the bytes, none when the service says the key is not found, and an error
// otherwise. Only the first call can yield none; once an address was given, a failing fetch from
// storage is an error.
RelayResult<std::optional<std::vector<std::uint8_t>>> CloudRelay::relay_blob_url(const std::string& key) const {
  auto answer = post("blob-get", json{{"key", key}}, kCallTimeout);
  if (!answer) {
    SyncError error = relay_error_from_answer(answer.error());
    if (is_not_found(error)) return std::nullopt;
    return std::unexpected(std::move(error));
  }
  auto url = text_member(*answer, "url");
  if (!url) return std::unexpected(SyncError::offline("no download address"));
  auto bytes = relay_storage_get(*storage_, *url);
  if (!bytes) return std::unexpected(bytes.error());
  return std::optional(std::move(*bytes));
}

// As with blobs, "not_found" gives none, so a caller can tell an organisation key that is not
// available from a failed call.
RelayResult<std::optional<vx::sync::OrgKeyAnswer>> CloudRelay::relay_fetch_odk() const {
  auto answer = post("odk-fetch", json::object(), kCallTimeout);
  if (!answer) {
    SyncError error = relay_error_from_answer(answer.error());
    if (is_not_found(error)) return std::nullopt;
    return std::unexpected(std::move(error));
  }
  // The key is decoded into its own buffer before the answer's texts are wiped, and the wipe comes
  // before the check so that it covers an unreadable answer too.
  auto key = read_org_key(*answer);
  wipe_json(*answer);
  if (!key) return std::unexpected(key.error());
  return std::optional(std::move(*key));
}

// Succeeds at once without a call to the service.
RelayResult<void> CloudRelay::relay_no_value() const { return {}; }

RelayResult<vx::sync::DigestPublishOutcome> CloudRelay::relay_publish_digest(
    std::int64_t version, std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> payload) const {
  json body = {{"key", standard_base64(key)}, {"payload", standard_base64(payload)}, {"ver", version}};
  auto answer = post("digest-publish", body, kDigestTimeout);
  // Wiping ahead of the branches clears the encoded key and payload on success and failure alike.
  wipe_json(body);
  // Any successful answer will do, as its content is not read; the 0 merely fills the version
  // field.
  if (answer) return vx::sync::DigestPublishOutcome{true, 0};
  const CloudError& error = answer.error();
  // A refusal over the version is an ordinary outcome that tells the caller which version to use.
  // If version 7 is refused with "ver": 12 in the body, the outcome carries 12; without a readable
  // "ver" it carries 8.
  if (error.kind == CloudError::Kind::Service && error.code == "digest_ver") {
    std::optional<std::int64_t> expected;
    if (error.body.is_object()) {
      if (auto it = error.body.find("ver"); it != error.body.end()) expected = json_int64(*it);
    }
    // The largest version has no successor: it is the expected one itself.
    const std::int64_t next = version == std::numeric_limits<std::int64_t>::max() ? version : version + 1;
    return vx::sync::DigestPublishOutcome{false, expected.value_or(next)};
  }
  return std::unexpected(relay_error_from_answer(error));
}

// A claim that was not granted is still a value, so the caller has to test the granted flag; only
// a failed call or an unreadable answer is an error.
RelayResult<vx::sync::IssuerClaim> CloudRelay::relay_issuer_claim(std::int64_t epoch, bool forced) const {
  auto answer = post("sync-push", json{{"action", "issuer_claim"}, {"epoch", epoch}, {"forced", forced}}, kCallTimeout);
  if (!answer) return std::unexpected(relay_error_from_answer(answer.error()));
  auto claim = read_issuer_claim(*answer);
  if (!claim) return std::unexpected(SyncError::offline("claim answer: " + claim.error()));
  return std::move(*claim);
}

}  // namespace vx::cloud
