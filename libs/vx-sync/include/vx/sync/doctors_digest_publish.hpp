#pragma once
// Publishing the doctors' day digest: the digest written as one compact JSON
// document, sealed under a key of its own for each digest version (derived
// from the organisation data key, so the service never learns that key), and
// sent with that key to the relay's digest function. Only while the doctors'
// page is on, only when the document changed or six hours passed, and never
// twice within 30 seconds from one device. Holds no lock of its own and none
// during the request: two publications may overlap, the later save wins.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/crypto_error.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/publish/doctors_digest.hpp"
#include "vx/sync/relay.hpp"
#include "vx/sync/stream.hpp"

namespace vx::sync {

// Known to the doctors' page: part of every version key and associated data.
inline constexpr std::string_view kDigestLabel = "quillora-digest-v1|";

// An unchanged document is sent again after this long.
inline constexpr std::int64_t kDigestRefreshMs = 21'600'000;
// A changed one waits this long after the last publication.
inline constexpr std::int64_t kDigestMinGapMs = 30'000;

enum class DigestPublish { Published, NotPublished };

// The document: every member written in order, absent values as null, text
// other than quotation marks, backslashes and control characters as itself.
// Fails with the JSON writer's text (for example on a text that is not UTF-8).
std::expected<std::string, std::string> serialize_doctors_digest(const vx::db::DoctorsDigest& digest);

// HMAC-SHA256 under `odk` of the label followed by `ver` in decimal.
vx::core::SecretBytes digest_version_key(std::span<const std::uint8_t, 32> odk, std::int64_t ver);

// The label, the organisation id, "|" and `ver` in decimal.
std::string digest_associated_data(std::string_view org_id, std::int64_t ver);

// The document sealed under the version key with the associated data above.
std::expected<std::vector<std::uint8_t>, vx::core::CryptoError> seal_doctors_digest(
    std::span<const std::uint8_t, 32> odk, std::string_view org_id, std::int64_t ver, std::span<const std::uint8_t> document);

// One publishing attempt at `now_ms` (at most two requests when the service
// names another version). Callers discard the outcome.
SyncResult<DigestPublish> publish_doctors_digest(vx::db::Db& db, const Relay& relay, std::int64_t now_ms);

}  // namespace vx::sync
