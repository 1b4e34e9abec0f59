/*
 * Reads relay answers from JSON into the sync types. The structured readers check that the value
 * is an object, take its members through one helper class and stop at the first failure, whose
 * text names the member at fault by its path. The pull list reader builds on those for batches,
 * snapshots and devices, so one bad entry rejects the whole list. Members that no reader asks for
 * are ignored. The push and prune readers are terser and give none or 0 without a reason.
 */
#include "vx/cloud/relay_answers.hpp"

#include <limits>

#include "vx/cloud/answer.hpp"
#include "vx/core/ids.hpp"

namespace vx::cloud {

namespace {

using nlohmann::json;
using vx::sync::SyncError;

// Optional excuses only absence, which then reads as 0, false or an empty map. A member that is
// present must still have the right type, and a null does not.
enum class Presence { Required, Optional };

// Reads one member of an object: absent gives `fallback` when optional.
class Members {
 public:
  // Keeps a reference, so the JSON value must outlive the reader. Callers first make sure that it
  // is an object, which gives a clearer failure than "missing".
  explicit Members(const json& object) : object_(object) {}

  // The pointer leads into the object itself. A member that is null gives a pointer to that null,
  // not nullptr, so callers that accept null test for it separately.
  const json* find(const char* name) const {
    auto it = object_.find(name);
    return it == object_.end() ? nullptr : &*it;
  }

  // Takes no Presence, as a text is required wherever this is used.
  AnswerRead<std::string> text(const char* name) const {
    const json* v = find(name);
    if (v == nullptr) return std::unexpected(std::string(name) + ": missing");
    if (!v->is_string()) return std::unexpected(std::string(name) + ": not a text");
    return v->get<std::string>();
  }

  AnswerRead<std::int64_t> int64(const char* name, Presence presence) const {
    const json* v = find(name);
    if (v == nullptr) {
      if (presence == Presence::Optional) return 0;
      return std::unexpected(std::string(name) + ": missing");
    }
    if (auto n = json_int64(*v)) return *n;
    return std::unexpected(std::string(name) + ": not a signed 64-bit integer");
  }

  AnswerRead<std::uint64_t> uint64(const char* name, Presence presence) const {
    const json* v = find(name);
    if (v == nullptr) {
      if (presence == Presence::Optional) return 0;
      return std::unexpected(std::string(name) + ": missing");
    }
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    // Covers a number stored as signed, as happens when JSON is built in code rather than parsed:
    // 5 is accepted and -5 falls through to the failure.
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return std::unexpected(std::string(name) + ": not an unsigned 64-bit integer");
  }

  AnswerRead<bool> boolean(const char* name, Presence presence) const {
    const json* v = find(name);
    if (v == nullptr) {
      if (presence == Presence::Optional) return false;
      return std::unexpected(std::string(name) + ": missing");
    }
    if (!v->is_boolean()) return std::unexpected(std::string(name) + ": not a boolean");
    return v->get<bool>();
  }

  // Reads an object of device names and sequence numbers, an empty one giving an empty map.
  AnswerRead<std::map<std::string, std::int64_t>> sequences(const char* name, Presence presence) const {
    const json* v = find(name);
    std::map<std::string, std::int64_t> out;
    if (v == nullptr) {
      if (presence == Presence::Optional) return out;
      return std::unexpected(std::string(name) + ": missing");
    }
    if (!v->is_object()) return std::unexpected(std::string(name) + ": not an object");
    for (const auto& [device, seq] : v->items()) {
      auto n = json_int64(seq);
      // One bad number fails the whole map, since leaving the device out would look as if it had
      // no entry. For device "a" in "vv" the text starts with "vv.a".
      if (!n) return std::unexpected(std::string(name) + "." + device + ": not a signed 64-bit integer");
      out.emplace(device, *n);
    }
    return out;
  }

 private:
  const json& object_;
};

// Assigns the read value or keeps the first failure.
template <class T, class U>
bool take(AnswerRead<T> read, U& field, std::string& failure) {
  // On failure the field keeps its value and the false result ends the caller's chain of
  // conditions. Later members are then not read, so the first message is not overwritten.
  if (!read) {
    failure = std::move(read.error());
    return false;
  }
  field = std::move(*read);
  return true;
}

// A failure inside a nested member, named by its path.
std::unexpected<std::string> in(const char* where, const std::string& message) {
  return std::unexpected(std::string(where) + message);
}

}  // namespace

// The lenient way to get a text: a value that is no object, a missing member and another type all
// give none, and the caller supplies the error.
std::optional<std::string> text_member(const json& value, const char* name) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

AnswerRead<vx::sync::BatchMeta> read_batch_meta(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("batch: not an object"));
  const Members m(value);
  vx::sync::BatchMeta b;
  std::string failure;
  // The order of the chain decides which failure is reported: with both "id" and "to_seq" missing
  // the text is "id: missing". Only the last two members may be absent, giving 0 and false.
  if (take(m.text("id"), b.id, failure) && take(m.text("origin"), b.origin, failure) &&
      take(m.int64("from_seq", Presence::Required), b.from_seq, failure) &&
      take(m.int64("to_seq", Presence::Required), b.to_seq, failure) &&
      take(m.uint64("size", Presence::Required), b.size, failure) &&
      take(m.text("uploaded_by"), b.uploaded_by, failure) &&
      take(m.int64("created_at", Presence::Required), b.created_at, failure) &&
      take(m.int64("max_hlc_ms", Presence::Optional), b.max_hlc_ms, failure) &&
      take(m.boolean("quarantined", Presence::Optional), b.quarantined, failure)) {
    return b;
  }
  return std::unexpected(std::move(failure));
}

// The version vector is required here, unlike the heads of a pull list: a snapshot without one is
// rejected, though an empty object passes.
AnswerRead<vx::sync::SnapshotMeta> read_snapshot_meta(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("snapshot: not an object"));
  const Members m(value);
  vx::sync::SnapshotMeta s;
  std::string failure;
  if (take(m.text("id"), s.id, failure) && take(m.sequences("vv", Presence::Required), s.vv, failure) &&
      take(m.uint64("size", Presence::Required), s.size, failure) &&
      take(m.text("created_by"), s.created_by, failure) &&
      take(m.int64("created_at", Presence::Required), s.created_at, failure)) {
    return s;
  }
  return std::unexpected(std::move(failure));
}

AnswerRead<vx::sync::RevokedDevice> read_revoked_device(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("device: not an object"));
  const Members m(value);
  vx::sync::RevokedDevice d;
  std::string failure;
  if (take(m.text("id"), d.id, failure) && take(m.int64("revoked_at", Presence::Required), d.revoked_at, failure)) {
    return d;
  }
  return std::unexpected(std::move(failure));
}

AnswerRead<vx::sync::PullList> read_pull_list(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("not an object"));
  const Members m(value);
  vx::sync::PullList list;
  // The list of batches must be there even when there is nothing to pull; an empty array is the
  // way to say so.
  const json* batches = m.find("batches");
  if (batches == nullptr) return std::unexpected(std::string("batches: missing"));
  if (!batches->is_array()) return std::unexpected(std::string("batches: not a list"));
  list.batches.reserve(batches->size());
  for (std::size_t i = 0; i < batches->size(); ++i) {
    auto batch = read_batch_meta((*batches)[i]);
    // Puts the position in front of the inner failure, so a third batch without an id gives
    // "batches[2].id: missing".
    if (!batch) return in("batches[", std::to_string(i) + "]." + batch.error());
    list.batches.push_back(std::move(*batch));
  }
  std::string failure;
  if (!take(m.sequences("heads", Presence::Optional), list.heads, failure)) return std::unexpected(failure);
  // Null and absent both mean that there is no snapshot, and the field then stays empty.
  if (const json* snapshot = m.find("latest_snapshot"); snapshot != nullptr && !snapshot->is_null()) {
    auto read = read_snapshot_meta(*snapshot);
    if (!read) return in("latest_snapshot.", read.error());
    list.latest_snapshot = std::move(*read);
  }
  // May be absent, but a null is rejected here as not being a list, unlike the snapshot above.
  if (const json* revoked = m.find("revoked_devices"); revoked != nullptr) {
    if (!revoked->is_array()) return std::unexpected(std::string("revoked_devices: not a list"));
    for (std::size_t i = 0; i < revoked->size(); ++i) {
      auto device = read_revoked_device((*revoked)[i]);
      if (!device) return in("revoked_devices[", std::to_string(i) + "]." + device.error());
      list.revoked_devices.push_back(std::move(*device));
    }
  }
  // Absent counters read as 0, so a 0 here does not prove that the service sent one.
  if (take(m.uint64("batch_count", Presence::Optional), list.batch_count, failure) &&
      take(m.uint64("pending_batches", Presence::Optional), list.pending_batches, failure) &&
      take(m.uint64("pending_bytes", Presence::Optional), list.pending_bytes, failure)) {
    return list;
  }
  return std::unexpected(std::move(failure));
}

AnswerRead<vx::sync::IssuerClaim> read_issuer_claim(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("not an object"));
  const Members m(value);
  vx::sync::IssuerClaim claim;
  std::string failure;
  // The holder is required whether or not the claim was granted, so a refusal without one is
  // unreadable.
  if (!take(m.boolean("granted", Presence::Required), claim.granted, failure) ||
      !take(m.text("holder"), claim.holder, failure)) {
    return std::unexpected(std::move(failure));
  }
  // Absent or null leaves the field at its default; any other value has to be a signed 64-bit
  // integer.
  if (const json* epoch = m.find("latest_epoch"); epoch != nullptr && !epoch->is_null()) {
    auto n = json_int64(*epoch);
    if (!n) return std::unexpected(std::string("latest_epoch: not a signed 64-bit integer"));
    claim.latest_epoch = *n;
  }
  return claim;
}

std::optional<vx::sync::PushOutcome> read_push_outcome(const json& value) {
  const auto outcome = text_member(value, "outcome");
  if (!outcome) return std::nullopt;
  vx::sync::PushOutcome out;
  // A duplicate counts as accepted, so pushing a batch again after a lost answer ends as a
  // success.
  if (*outcome == "accepted" || *outcome == "duplicate") {
    out.kind = vx::sync::PushKind::Accepted;
  } else if (*outcome == "gap") {
    out.kind = vx::sync::PushKind::Gap;
  } else if (*outcome == "quarantined") {
    out.kind = vx::sync::PushKind::Quarantined;
  } else {
    // An unknown word is not guessed at; relay_push_batch turns this none into an error.
    return std::nullopt;
  }
  // The value is known to be an object by now, because text_member found a text in it. A head that
  // is present but unreadable gives 0.
  if (auto it = value.find("head"); it != value.end()) out.head = json_int64(*it).value_or(0);
  return out;
}

// A missing count is 0 by the Optional rule, and a mistyped one is turned into 0 as well.
std::uint64_t read_pruned(const json& value) {
  if (!value.is_object()) return 0;
  return Members(value).uint64("pruned", Presence::Optional).value_or(0);
}

// Undoes only the base64 layer; the bytes returned are still the wrapped key. A missing key and
// one that cannot be decoded give the same "no key" failure.
vx::sync::RelayResult<vx::sync::OrgKeyAnswer> read_org_key(const json& value) {
  auto org_id = text_member(value, "org_id");
  if (!org_id) return std::unexpected(SyncError::offline("no org"));
  auto wrapped = text_member(value, "wrapped_odk");
  if (!wrapped) return std::unexpected(SyncError::offline("no key"));
  auto bytes = vx::core::base64_decode_with_alphabet(*wrapped, vx::core::Base64Alphabet::Standard, /*padded=*/true);
  if (!bytes) return std::unexpected(SyncError::offline("no key"));
  return vx::sync::OrgKeyAnswer{std::move(*org_id), std::move(*bytes)};
}

}  // namespace vx::cloud
