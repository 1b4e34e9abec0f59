/*
 * Publishes a sealed digest of doctors, chairs and appointments to the relay when one is due.
 * publish_doctors_digest checks that the feature is on, loads the saved state and the organization
 * key, builds the digest, and uses a content hash and the time since the last publication to
 * decide whether to send. The version in the saved state feeds both the sealing key and the
 * associated data, so a change of version means sealing again. The relay is handed the key derived
 * for that version along with the sealed bytes, not the organization key.
 */
#include "vx/sync/doctors_digest_publish.hpp"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "vx/core/hex.hpp"
#include "vx/core/seal.hpp"
#include "vx/sync/file.hpp"

namespace vx::sync {

namespace {

using Json = nlohmann::ordered_json;
using vx::db::DoctorsDigest;

// An absent value becomes an explicit null, so the member is present in the document either way.
template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

Json resource_json(const vx::db::DigestResource& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["nameAr"] = or_null(r.name_ar);
  j["nameEn"] = or_null(r.name_en);
  j["color"] = or_null(r.color);
  return j;
}

Json appointment_json(const vx::db::DigestAppointment& a) {
  Json j = Json::object();
  j["id"] = a.id;
  j["date"] = a.date;
  j["startMin"] = a.start_min;
  j["durationMin"] = a.duration_min;
  j["startAt"] = a.start_at;
  j["status"] = a.status;
  j["patientAr"] = or_null(a.patient_ar);
  j["patientEn"] = or_null(a.patient_en);
  j["fileNumber"] = or_null(a.file_number);
  j["phone"] = or_null(a.phone);
  j["reason"] = or_null(a.reason);
  j["doctorId"] = or_null(a.doctor_id);
  j["chairId"] = or_null(a.chair_id);
  Json alerts = Json::array();
  for (const vx::db::DigestAlert& al : a.alerts) {
    Json x = Json::object();
    x["severity"] = al.severity;
    x["textAr"] = or_null(al.text_ar);
    x["textEn"] = or_null(al.text_en);
    alerts.push_back(std::move(x));
  }
  j["alerts"] = std::move(alerts);
  return j;
}

std::string sha256_hex(std::string_view bytes) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return vx::core::to_hex(digest);
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

SyncError json_error(const std::string& text) { return SyncError::internal(text); }

}  // namespace

// Members are written in a fixed order and without whitespace, so equal digests give equal bytes,
// which the content hash relies on. Strict handling makes dump throw on text that is not valid
// UTF-8; the exception is caught and its text returned as the error.
std::expected<std::string, std::string> serialize_doctors_digest(const DoctorsDigest& d) {
  Json j = Json::object();
  j["v"] = d.v;
  j["generatedAt"] = d.generated_at;
  j["tz"] = d.tz;
  j["clinicAr"] = or_null(d.clinic_ar);
  j["clinicEn"] = or_null(d.clinic_en);
  j["from"] = d.from;
  j["doctors"] = Json::array();
  for (const auto& r : d.doctors) j["doctors"].push_back(resource_json(r));
  j["chairs"] = Json::array();
  for (const auto& r : d.chairs) j["chairs"].push_back(resource_json(r));
  j["appointments"] = Json::array();
  for (const auto& a : d.appointments) j["appointments"].push_back(appointment_json(a));
  try {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// HMAC-SHA-256 under odk of the label followed by the version in decimal, so version 7 signs the
// label plus "7". The same odk and version give the same key again, hence it needs no storing.
vx::core::SecretBytes digest_version_key(std::span<const std::uint8_t, 32> odk, std::int64_t ver) {
  const std::string message = std::string(kDigestLabel) + std::to_string(ver);
  vx::core::SecretBytes key(crypto_auth_hmacsha256_BYTES);
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, odk.data(), odk.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  crypto_auth_hmacsha256_final(&state, key.data());
  // The state was set up from odk, so it is wiped before the stack frame is released.
  vx::core::secure_zero(&state, sizeof state);
  return key;
}

// For org "a" and version 3 this is the label followed by "a|3".
std::string digest_associated_data(std::string_view org_id, std::int64_t ver) {
  return std::string(kDigestLabel) + std::string(org_id) + "|" + std::to_string(ver);
}

std::expected<std::vector<std::uint8_t>, vx::core::CryptoError> seal_doctors_digest(
    std::span<const std::uint8_t, 32> odk, std::string_view org_id, std::int64_t ver,
    std::span<const std::uint8_t> document) {
  const vx::core::SecretBytes key = digest_version_key(odk, ver);
  const std::string ad = digest_associated_data(org_id, ver);
  return vx::core::seal_bytes(std::span<const std::uint8_t, 32>(key.data(), 32), as_bytes(ad), document);
}

SyncResult<DigestPublish> publish_doctors_digest(vx::db::Db& db, const Relay& relay, std::int64_t now_ms) {
  auto on = vx::db::read_doctor_phone_access(db);
  if (!on) return std::unexpected(SyncError(on.error()));
  // Checked first, so with the feature off neither the state nor the keys are read.
  if (!*on) return DigestPublish::NotPublished;
  auto loaded = vx::db::load_publish_state(db);
  if (!loaded) return std::unexpected(SyncError(loaded.error()));
  vx::db::PublishState state = *loaded;
  const std::optional<std::string> org_id = vx::db::db_org_id(db);
  if (!org_id) return std::unexpected(SyncError(vx::db::DbError::forbidden("no organization")));
  auto keys = load_org_key(db);
  if (!keys) return std::unexpected(keys.error());
  // A fixed-size span over any other length would be undefined behaviour, so the length is checked
  // before the span is built.
  if (keys->odk.size() != 32) return std::unexpected(SyncError::corrupt());
  const std::span<const std::uint8_t, 32> odk(keys->odk.data(), 32);
  auto digest = vx::db::build_doctors_digest(db, now_ms);
  if (!digest) return std::unexpected(SyncError(digest.error()));

  // Zeroed for the hash only: with the real time in it, every call would look like a new digest.
  digest->generated_at = 0;
  auto hashing = serialize_doctors_digest(*digest);
  if (!hashing) return std::unexpected(json_error(hashing.error()));
  const std::string hash = sha256_hex(*hashing);

  // A first publication skips both waits. After that, unchanged content goes out again once
  // kDigestRefreshMs has passed, and changed content once kDigestMinGapMs has.
  if (state.last_published_at) {
    // Signed on purpose: a clock set back before the last publication waits.
    const std::int64_t elapsed = now_ms - *state.last_published_at;
    if (state.last_hash == hash) {
      if (elapsed < kDigestRefreshMs) return DigestPublish::NotPublished;
    } else if (elapsed < kDigestMinGapMs) {
      return DigestPublish::NotPublished;
    }
  }

  digest->generated_at = now_ms;
  auto document = serialize_doctors_digest(*digest);
  if (!document) return std::unexpected(json_error(document.error()));

  // The second attempt is for a refused version. With 4 saved and 9 expected by the relay, the
  // first pass sends 4, the second seals afresh under 9; a second refusal ends in "digest_ver".
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto sealed = seal_doctors_digest(odk, *org_id, state.ver, as_bytes(*document));
    if (!sealed) return std::unexpected(SyncError::internal(std::string(vx::core::crypto_error_text(sealed.error()))));
    const vx::core::SecretBytes key = digest_version_key(odk, state.ver);
    auto sent = relay.relay_publish_digest(state.ver, std::span<const std::uint8_t, 32>(key.data(), 32), *sealed);
    if (!sent) return std::unexpected(sent.error());
    if (sent->published) {
      // State is saved only after the relay accepted, so a failed send doesn't start a wait.
      state.last_hash = hash;
      state.last_published_at = now_ms;
      if (auto saved = vx::db::save_publish_state(db, state); !saved) return std::unexpected(SyncError(saved.error()));
      return DigestPublish::Published;
    }
    state.ver = sent->expected_version;
    // With no hash, the next call takes the content as changed and waits only the shorter gap
    // should the retry fail. Saving before the retry also lets that call start from the expected
    // version.
    state.last_hash.reset();
    if (auto saved = vx::db::save_publish_state(db, state); !saved) return std::unexpected(SyncError(saved.error()));
  }
  return std::unexpected(SyncError::code("digest_ver"));
}

}  // namespace vx::sync
