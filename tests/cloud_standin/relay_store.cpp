/*
 * Plays the relay's server side: sync state per organisation is held in memory, while the bytes of
 * batches, snapshots and blobs lie in files. Batches arrive whole through push_batch. Snapshots
 * and blobs take three steps: an init call through function hands out a signed address, storage
 * checks that address and writes the file, and a commit call compares sizes before the object
 * counts. The control methods at the end set up, damage or report this state for tests. The
 * methods here take no lock, so calls on one store must not overlap.
 */
#include "relay_store.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "vx/cloud_wire/device_auth.hpp"
#include "vx/cloud_wire/push_body.hpp"
#include "vx/cloud_wire/storage_address.hpp"
#include "vx/core/hex.hpp"
#include "vx/core/ids.hpp"

namespace standin {

namespace {

using json = nlohmann::json;
using vx::cloud_wire::push_int;
using vx::cloud_wire::read_push_body;

// One day in milliseconds: how far past the caller's now_ms a batch's times may lie before it is
// quarantined.
constexpr std::int64_t kClockAheadMs = 86'400'000;
// Caps the batches in one list answer; the pending totals still count those left out.
constexpr std::size_t kMaxListed = 1000;

RelayAnswer refused(int status, const char* code) { return {status, json{{"error", code}}}; }
RelayAnswer bad_request(const char* field) { return {400, json{{"error", "bad_request"}, {"field", field}}}; }

// A missing field and one of the wrong type both give none, but an empty string counts as present,
// so callers that need text check for empty themselves.
std::optional<std::string> text_of(const json& body, const char* name) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> int_of(const json& body, const char* name) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(name);
  if (it == body.end()) return std::nullopt;
  return push_int(*it);
}

// Accepts exactly 64 lowercase hex digits, so "AB..." is refused. The key becomes part of an
// object name, and this check keeps slashes and dots out of it.
bool blob_key(const std::string& key) {
  if (key.size() != 64) return false;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// None means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes beside the target and renames at the end, so the target keeps its old content while the
// bytes are being written. The inner block closes the stream, and so flushes it, before the
// rename.
bool write_file(const std::filesystem::path& path, const std::string& bytes) {
  const std::filesystem::path part = path.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  }
  std::error_code ec;
  std::filesystem::rename(part, path, ec);
  return !ec;
}

}  // namespace

RelayStore::RelayStore(std::filesystem::path objects_dir, std::vector<std::uint8_t> url_key)
    : objects_(std::move(objects_dir)), url_key_(std::move(url_key)) {
  std::error_code ec;
  std::filesystem::create_directories(objects_, ec);
}

std::string RelayStore::object_name(const std::string& org_id, const std::string& kind, const std::string& id) const {
  return vx::cloud_wire::object_name(org_id, kind, id);
}

// Signs with the same url_key_ that storage() verifies with, and ties the address to the method,
// the object, the caller's organisation and device, and the time of the call.
std::string RelayStore::address(const RelayCaller& caller, const std::string& method,
                                const std::string& object) const {
  return vx::cloud_wire::storage_address(url_key_, caller.origin, method, object, {caller.org_id, caller.device_id},
                                         caller.now_ms);
}

// Also serves as the existence test: an empty file gives 0, which is still a value, and only a
// size that cannot be read gives none.
std::optional<std::uint64_t> RelayStore::stored_size(const std::string& object) const {
  std::error_code ec;
  const auto size = std::filesystem::file_size(object_path(object), ec);
  if (ec) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

// Takes the object from the verified address, not straight from the path. Any method other than
// GET is handled as an upload.
StorageAnswer RelayStore::storage(const std::string& method, const std::string& path,
                                  const vx::cloud_wire::StorageQuery& query, const std::string& body, std::int64_t now_ms) {
  const auto signed_object = vx::cloud_wire::verified_object(url_key_, method, path, query, now_ms);
  if (!signed_object) return {403, R"({"error":"forbidden"})"};
  const std::string& object = signed_object->object;
  if (method == "GET") {
    auto bytes = read_file(object_path(object));
    if (!bytes) return {404, R"({"error":"not_found","message":"Object not found"})"};
    return {200, std::move(*bytes)};
  }
  // Objects are written once: a second upload to the same name gets 409 and the first bytes stay,
  // even after a new init.
  if (stored_size(object)) return {409, R"({"error":"Duplicate","message":"The resource already exists"})"};
  if (!write_file(object_path(object), body)) return {500, R"({"error":"internal"})"};
  return {200, R"({"Key":")" + object + R"("})"};
}

// The head is the highest to_seq accepted from an origin, 0 at first. With head 10, a batch 10 to
// 15 is accepted and moves the head to 15, 8 to 15 is accepted too, 11 to 15 is a gap, and 5 to 10
// is a duplicate. Duplicate and gap are outcomes with status 200, not errors.
RelayAnswer RelayStore::push_batch(const RelayCaller& caller, const std::string& body) {
  const vx::cloud_wire::PushRead read = read_push_body(body);
  if (!read.body) return bad_request(read.field.c_str());
  const vx::cloud_wire::PushMeta& meta = read.body->meta;
  Org& org = orgs_[caller.org_id];
  const std::int64_t head = org.heads.contains(meta.origin) ? org.heads[meta.origin] : 0;
  // The id is checked as well as the head because a quarantined batch is held without moving the
  // head; sending it again must still answer duplicate.
  const bool held = std::any_of(org.batches.begin(), org.batches.end(), [&](const Batch& b) { return b.id == meta.id; });
  if (held || meta.to_seq <= head) return {200, json{{"head", head}, {"outcome", "duplicate"}}};
  if (meta.from_seq > head) return {200, json{{"head", head}, {"outcome", "gap"}}};
  Batch batch{meta.id,         meta.origin, caller.device_id, meta.from_seq, meta.to_seq, meta.created_at,
              meta.max_hlc_ms, read.body->bytes.size(), false};
  batch.quarantined = meta.max_hlc_ms > caller.now_ms + kClockAheadMs || meta.created_at > caller.now_ms + kClockAheadMs;
  // The bytes are stored before the batch is recorded, so pull never lists a batch whose write
  // failed. After a 500 the batches and the head are unchanged and the same batch can be pushed
  // again.
  if (!write_file(object_path(object_name(caller.org_id, "batch", meta.id)), std::string(read.body->bytes))) {
    return refused(500, "internal");
  }
  org.batches.push_back(batch);
  // The head stays put here, so later batches of this origin that start beyond it answer gap. With
  // head 10 and 10 to 15 quarantined, 15 to 20 is a gap.
  if (batch.quarantined) return {200, json{{"head", head}, {"outcome", "quarantined"}}};
  org.heads[meta.origin] = meta.to_seq;
  return {200, json{{"head", meta.to_seq}, {"outcome", "accepted"}}};
}

RelayAnswer RelayStore::function(const std::string& name, const RelayCaller& caller, const json& body) {
  if (!body.is_object()) return refused(400, "bad_request");
  // Creates an empty entry for an organisation seen for the first time.
  Org& org = orgs_[caller.org_id];
  if (name == "sync-pull") return pull(org, caller, body);
  if (name == "sync-push") return push_action(org, caller, body);
  if (name == "blob-put") return blob_put(org, caller, body);
  if (name == "blob-get") {
    const auto key = text_of(body, "key");
    if (!key || !blob_key(*key)) return bad_request("key");
    auto it = org.blobs.find(*key);
    // A blob that was begun but not committed answers like an unknown one.
    if (it == org.blobs.end() || !it->second.committed) return refused(404, "not_found");
    return {200, json{{"url", address(caller, "GET", object_name(caller.org_id, "blob", *key))}}};
  }
  if (name == "odk-fetch") {
    if (!org.wrapped_odk) return refused(404, "not_found");
    return {200, json{{"org_id", caller.org_id}, {"wrapped_odk", *org.wrapped_odk}}};
  }
  if (name == "digest-publish") {
    const auto ver = int_of(body, "ver");
    if (!ver) return bad_request("ver");
    if (!text_of(body, "key")) return bad_request("key");
    if (!text_of(body, "payload")) return bad_request("payload");
    // Publishing works only against the current version, and the refusal carries that version so
    // the caller can catch up. If a doctor's removal moved it from 3 to 4, a digest made for 3
    // gets 409 with ver 4. Publishing itself does not raise the version.
    if (*ver != org.digest_ver) return {409, json{{"error", "digest_ver"}, {"ver", org.digest_ver}}};
    org.digest_key = *text_of(body, "key");
    org.digest_payload = *text_of(body, "payload");
    org.digest_publishes += 1;
    return {200, json{{"ok", true}}};
  }
  return refused(404, "not_found");
}

// For "list", since maps each origin to the last sequence the caller holds; an origin it leaves
// out counts as 0, so all its batches are pending.
RelayAnswer RelayStore::pull(Org& org, const RelayCaller& caller, const json& body) {
  const auto action = text_of(body, "action").value_or("");
  if (action == "list") {
    auto since = body.find("since");
    if (since == body.end() || !since->is_object()) return bad_request("since");
    std::map<std::string, std::int64_t> vv;
    for (const auto& [device, seq] : since->items()) {
      auto n = push_int(seq);
      if (!n) return bad_request("since");
      vv[device] = *n;
    }
    json batches = json::array();
    std::uint64_t pending = 0, pending_bytes = 0, count = 0;
    for (const Batch& b : org.batches) {
      if (b.quarantined) continue;
      ++count;
      const std::int64_t have = vv.contains(b.origin) ? vv[b.origin] : 0;
      // Only the end of the batch matters: a caller that holds up to 12 still gets a batch 10 to
      // 15.
      if (b.to_seq <= have) continue;
      ++pending;
      pending_bytes += b.size;
      // Skips the entry but keeps looping, so the totals stay complete: with 1200 pending batches,
      // 1000 are listed and pending_batches says 1200.
      if (batches.size() >= kMaxListed) continue;
      batches.push_back({{"id", b.id},
                         {"origin", b.origin},
                         {"from_seq", b.from_seq},
                         {"to_seq", b.to_seq},
                         {"size", b.size},
                         {"uploaded_by", b.uploaded_by},
                         {"created_at", b.created_at},
                         {"max_hlc_ms", b.max_hlc_ms},
                         {"quarantined", false}});
    }
    json snapshot = nullptr;
    if (org.snapshot) {
      snapshot = {{"id", org.snapshot->id},
                  {"vv", org.snapshot->vv},
                  {"size", org.snapshot->size},
                  {"created_by", org.snapshot->created_by},
                  {"created_at", org.snapshot->created_at}};
    }
    return {200, json{{"batches", batches},
                      {"heads", org.heads},
                      {"latest_snapshot", snapshot},
                      {"batch_count", count},
                      {"pending_batches", pending},
                      {"pending_bytes", pending_bytes}}};
  }
  const auto id = text_of(body, "id");
  if (action == "batch") {
    if (!id) return bad_request("id");
    // A quarantined batch answers 404 here, in line with its absence from the list.
    const bool listed = std::any_of(org.batches.begin(), org.batches.end(),
                                    [&](const Batch& b) { return b.id == *id && !b.quarantined; });
    if (!listed) return refused(404, "not_found");
    return {200, json{{"url", address(caller, "GET", object_name(caller.org_id, "batch", *id))}}};
  }
  if (action == "snapshot") {
    if (!id) return bad_request("id");
    // Only the latest committed snapshot can be fetched; an older id answers 404 once a newer one
    // has replaced it.
    if (!org.snapshot || org.snapshot->id != *id) return refused(404, "not_found");
    return {200, json{{"url", address(caller, "GET", object_name(caller.org_id, "snapshot", *id))}}};
  }
  return bad_request("action");
}

RelayAnswer RelayStore::push_action(Org& org, const RelayCaller& caller, const json& body) {
  const auto action = text_of(body, "action").value_or("");
  if (action == "snapshot_init") {
    const auto id = text_of(body, "id");
    const auto size = int_of(body, "size");
    if (!id || id->empty()) return bad_request("id");
    if (!size || *size < 0) return bad_request("size");
    // Remembers the announced size for the commit. A repeated init with the same id replaces it.
    org.snapshot_inits[*id] = static_cast<std::uint64_t>(*size);
    return {200, json{{"upload_url", address(caller, "PUT", object_name(caller.org_id, "snapshot", *id))}}};
  }
  if (action == "snapshot_commit") {
    const auto id = text_of(body, "id");
    const auto size = int_of(body, "size");
    if (!id || !org.snapshot_inits.contains(*id)) return bad_request("id");
    if (!size || *size < 0) return bad_request("size");
    auto vv = body.find("vv");
    if (vv == body.end() || !vv->is_object()) return bad_request("vv");
    Snapshot snapshot{*id, {}, static_cast<std::uint64_t>(*size), caller.device_id, caller.now_ms};
    for (const auto& [device, seq] : vv->items()) {
      auto n = push_int(seq);
      if (!n) return bad_request("vv");
      snapshot.vv[device] = *n;
    }
    const auto stored = stored_size(object_name(caller.org_id, "snapshot", *id));
    // Three sizes must agree: the one from init, the one in this call and the file's. With 500
    // announced twice but 480 bytes stored, the commit is refused, and the init entry stays so
    // that it can be tried again.
    if (!stored || *stored != snapshot.size || org.snapshot_inits[*id] != snapshot.size) return bad_request("size");
    // Once the entry is gone, a second commit of the same id is refused with field "id".
    org.snapshot_inits.erase(*id);
    org.snapshot = std::move(snapshot);
    return {200, json{{"ok", true}}};
  }
  // Drops batches that are both older than the cutoff and wholly covered by the snapshot, so a
  // fresh device can still rebuild from the snapshot and the rest. With 20 in the snapshot's vv,
  // an old batch ending at 20 goes and one ending at 21 stays. Without a snapshot nothing is
  // pruned. Heads are kept, so a pruned batch pushed again is still a duplicate.
  if (action == "prune") {
    const auto cutoff = int_of(body, "cutoff_ms");
    if (!cutoff) return bad_request("cutoff_ms");
    std::uint64_t pruned = 0;
    if (org.snapshot) {
      const auto& vv = org.snapshot->vv;
      std::erase_if(org.batches, [&](const Batch& b) {
        auto covered = vv.find(b.origin);
        const bool gone = b.created_at < *cutoff && covered != vv.end() && b.to_seq <= covered->second;
        if (gone) {
          std::error_code ec;
          std::filesystem::remove(object_path(object_name(caller.org_id, "batch", b.id)), ec);
          ++pruned;
        }
        return gone;
      });
    }
    return {200, json{{"pruned", pruned}}};
  }
  if (action == "issuer_claim") {
    const auto epoch = int_of(body, "epoch");
    if (!epoch) return bad_request("epoch");
    auto forced = body.find("forced");
    if (forced == body.end() || !forced->is_boolean()) return bad_request("forced");
    // One device per epoch: granted with no holder, to the holder itself, or
    // for an epoch above the latest granted; forced or not.
    org.issuer_claims += 1;
    const bool granted = !org.issuer || *org.issuer == caller.device_id || !org.latest_epoch ||
                         *epoch > *org.latest_epoch;
    if (granted) {
      org.issuer = caller.device_id;
      // The maximum keeps the epoch from falling when the holder claims again with a lower one:
      // after 7, a claim for 5 is granted and the latest stays 7.
      org.latest_epoch = org.latest_epoch ? std::max(*org.latest_epoch, *epoch) : *epoch;
    }
    // Both values are set here: a refusal needs an existing holder and epoch, and a grant has just
    // stored them.
    return {200, json{{"granted", granted}, {"holder", *org.issuer}, {"latest_epoch", *org.latest_epoch}}};
  }
  return bad_request("action");
}

RelayAnswer RelayStore::blob_put(Org& org, const RelayCaller& caller, const json& body) {
  const auto action = text_of(body, "action").value_or("");
  const auto key = text_of(body, "key");
  if (!key || !blob_key(*key)) return bad_request("key");
  auto it = org.blobs.find(*key);
  const bool committed = it != org.blobs.end() && it->second.committed;
  // Answered before size is read, since this question needs only the key.
  if (action == "has") return {200, json{{"exists", committed}}};
  const auto size = int_of(body, "size");
  if (!size || *size < 0) return bad_request("size");
  const std::string object = object_name(caller.org_id, "blob", *key);
  if (action == "init") {
    // No address is given for a blob already committed, so the caller can skip the upload.
    if (committed) return {200, json{{"exists", true}}};
    org.blobs[*key] = Blob{static_cast<std::uint64_t>(*size), false};
    return {200, json{{"exists", false}, {"upload_url", address(caller, "PUT", object)}}};
  }
  if (action == "commit") {
    // Committing twice is harmless: the repeat answers ok without looking at the file.
    if (committed) return {200, json{{"ok", true}}};
    const auto stored = stored_size(object);
    // The size is compared with the stored file; the blob must also have been begun with init.
    if (it == org.blobs.end() || !stored || *stored != static_cast<std::uint64_t>(*size)) return bad_request("size");
    it->second = Blob{*stored, true};
    return {200, json{{"ok", true}}};
  }
  return bad_request("action");
}

RelayAnswer RelayStore::set_org(const json& body) {
  const auto org_id = text_of(body, "orgId");
  const auto wrapped = text_of(body, "wrappedOdk");
  if (!org_id || org_id->empty() || !wrapped) return refused(400, "bad_request");
  // Creates the organisation if it is new; for a known one only the wrapped key changes.
  orgs_[*org_id].wrapped_odk = *wrapped;
  return {200, json{{"ok", true}}};
}

// Looks up with find, so asking about an unknown organisation does not create it. Unknown and
// without a key both give none.
std::optional<std::string> RelayStore::wrapped_odk_of(const std::string& org_id) const {
  auto it = orgs_.find(org_id);
  if (it == orgs_.end()) return std::nullopt;
  return it->second.wrapped_odk;
}

// Flips every bit of the middle byte, for instance 0x41 to 0xBE at index 2 of 5 bytes. The length
// stays the same, so only a check of the content can notice. The first organisation with a
// non-empty object of that name is the one changed, and a second call on it restores the byte.
RelayAnswer RelayStore::corrupt(const json& body) {
  const auto kind = text_of(body, "kind");
  const auto id = text_of(body, "id");
  if (!kind || !id || (*kind != "batch" && *kind != "snapshot" && *kind != "blob")) return refused(400, "bad_request");
  for (const auto& [org_id, org] : orgs_) {
    (void)org;
    const auto path = object_path(object_name(org_id, *kind, *id));
    auto bytes = read_file(path);
    if (!bytes || bytes->empty()) continue;
    (*bytes)[bytes->size() / 2] = static_cast<char>((*bytes)[bytes->size() / 2] ^ 0xFF);
    if (!write_file(path, *bytes)) return refused(500, "internal");
    return {200, json{{"ok", true}}};
  }
  return refused(404, "not_found");
}

RelayAnswer RelayStore::doctor_admin(const std::string& org_id, const json& body, std::int64_t now_ms) {
  Org& org = orgs_[org_id];
  const std::string action = text_of(body, "action").value_or("");
  json record = body;
  // The request is recorded before it is checked, so refused ones appear in the actions too. A
  // password is kept only as its SHA-256 hash, which a test can compare.
  if (auto password = text_of(body, "password")) record["password"] = "sha256:" + vx::cloud_wire::sha256_hex(*password);
  org.doctor_actions.push_back(record);
  auto by_id = [&](const std::optional<std::string>& id) {
    // A missing id matches nobody, so callers answer 404 for it as for an unknown one.
    return std::find_if(org.doctors.begin(), org.doctors.end(), [&](const Doctor& d) { return id && d.user_id == *id; });
  };
  // What the page's viewers hold is no longer theirs: a new version, nothing stored.
  auto lock_digest = [&] {
    // The raised version also makes digest-publish refuse a digest prepared before the change.
    org.digest_ver += 1;
    org.digest_key.reset();
    org.digest_payload.reset();
  };
  if (action == "add") {
    const auto email = text_of(body, "email");
    const auto password = text_of(body, "password");
    if (!email || email->empty()) return bad_request("email");
    if (!password) return bad_request("password");
    auto name = body.find("name");
    if (name == body.end() || !(name->is_null() || name->is_string())) return bad_request("name");
    // An email must be unique across all organisations, not just this one.
    for (const auto& [id, other] : orgs_) {
      (void)id;
      for (const Doctor& d : other.doctors)
        if (d.email == *email) return refused(409, "email_taken");
    }
    Doctor d{vx::core::new_uuid7_text(), *email, name->is_string() ? std::optional(name->get<std::string>()) : std::nullopt,
             now_ms};
    org.doctors.push_back(d);
    return {200, json{{"user_id", d.user_id}, {"email", d.email}}};
  }
  if (action == "list") {
    json doctors = json::array();
    for (const Doctor& d : org.doctors) {
      doctors.push_back({{"user_id", d.user_id},
                         {"email", d.email},
                         {"display_name", d.name ? json(*d.name) : json(nullptr)},
                         {"created_ms", d.created_ms}});
    }
    return {200, json{{"doctors", doctors}}};
  }
  if (action == "set_password") {
    if (!text_of(body, "password")) return bad_request("password");
    // Only checks that the doctor exists; the new password leaves no trace beyond the recorded
    // action.
    if (by_id(text_of(body, "user_id")) == org.doctors.end()) return refused(404, "not_found");
    return {200, json{{"ok", true}}};
  }
  if (action == "access") {
    auto on = body.find("on");
    if (on == body.end() || !on->is_boolean()) return bad_request("on");
    // Only switching access off locks the digest; switching it on changes nothing stored.
    if (!on->get<bool>()) lock_digest();
    return {200, json{{"ok", true}, {"on", on->get<bool>()}}};
  }
  if (action == "remove") {
    auto it = by_id(text_of(body, "user_id"));
    if (it == org.doctors.end()) return refused(404, "not_found");
    org.doctors.erase(it);
    lock_digest();
    return {200, json{{"removed", true}}};
  }
  return bad_request("action");
}

// Adds the doctor directly: unlike the "add" action, it neither looks for a taken email nor
// records an action.
RelayAnswer RelayStore::seed_doctor(const json& body, std::int64_t now_ms) {
  const auto org_id = text_of(body, "orgId");
  const auto email = text_of(body, "email");
  if (!org_id || org_id->empty() || !email || email->empty()) return refused(400, "bad_request");
  Doctor d{vx::core::new_uuid7_text(), *email, text_of(body, "name"), now_ms};
  orgs_[*org_id].doctors.push_back(d);
  return {200, json{{"ok", true}, {"userId", d.user_id}}};
}

RelayAnswer RelayStore::set_digest_ver(const json& body) {
  const auto org_id = text_of(body, "orgId");
  const auto ver = int_of(body, "ver");
  if (!org_id || org_id->empty() || !ver) return refused(400, "bad_request");
  // Sets the version to any value, up or down, and leaves the stored key and payload as they are.
  orgs_[*org_id].digest_ver = *ver;
  return {200, json{{"ok", true}}};
}

json RelayStore::state(const std::string& org_id) const {
  // An empty id picks the first organisation held. With no match, the defaults below are returned
  // in the same shape, so a reader needs no special case.
  auto it = org_id.empty() ? orgs_.begin() : orgs_.find(org_id);
  json batches = json::array();
  json snapshot = nullptr;
  json blobs = json::array();
  json doctors = {{"accounts", json::array()}, {"actions", json::array()}};
  json digest = {{"ver", 1}, {"key", nullptr}, {"payload", nullptr}, {"publishes", 0}};
  json issuer = {{"holder", nullptr}, {"latestEpoch", nullptr}, {"claims", 0}};
  if (it != orgs_.end()) {
    const Org& org = it->second;
    issuer = {{"holder", org.issuer ? json(*org.issuer) : json(nullptr)},
              {"latestEpoch", org.latest_epoch ? json(*org.latest_epoch) : json(nullptr)},
              {"claims", org.issuer_claims}};
    for (const Doctor& d : org.doctors)
      doctors["accounts"].push_back({{"user_id", d.user_id}, {"email", d.email}, {"display_name", d.name ? json(*d.name) : json(nullptr)}});
    doctors["actions"] = org.doctor_actions;
    digest = {{"ver", org.digest_ver},
              {"key", org.digest_key ? json(*org.digest_key) : json(nullptr)},
              {"payload", org.digest_payload ? json(*org.digest_payload) : json(nullptr)},
              {"publishes", org.digest_publishes}};
    // Quarantined batches are included and marked here, while pull leaves them out.
    for (const Batch& b : org.batches) {
      batches.push_back({{"id", b.id},
                         {"origin", b.origin},
                         {"fromSeq", b.from_seq},
                         {"toSeq", b.to_seq},
                         {"size", b.size},
                         {"uploadedBy", b.uploaded_by},
                         {"quarantined", b.quarantined}});
    }
    if (org.snapshot) {
      snapshot = {{"id", org.snapshot->id},
                  {"vv", org.snapshot->vv},
                  {"size", org.snapshot->size},
                  {"createdBy", org.snapshot->created_by}};
    }
    for (const auto& [key, blob] : org.blobs) {
      // Blobs still waiting for their commit are left out.
      if (blob.committed) blobs.push_back({{"key", key}, {"size", blob.size}});
    }
  }
  return json{{"batches", batches}, {"snapshot", snapshot}, {"blobs", blobs}, {"doctors", doctors}, {"digest", digest}, {"issuer", issuer}};
}

}  // namespace standin
