#include "device_calls.hpp"

#include <sodium.h>

#include "vx/cloud_wire/device_auth.hpp"
#include "vx/core/ids.hpp"

namespace vx::cloudsvc {

namespace {

std::optional<std::string> introduced_key(const std::string& device_id, const json& body) {
  auto device = body.is_object() ? body.find("device") : body.end();
  if (!body.is_object() || device == body.end() || !device->is_object() || text_or_empty(*device, "id") != device_id) {
    return std::nullopt;
  }
  auto key = vx::core::base64_decode_with_alphabet(text_or_empty(*device, "pubkey"), vx::core::Base64Alphabet::Standard, true);
  if (!key || key->size() != crypto_sign_PUBLICKEYBYTES) return std::nullopt;
  return std::string(key->begin(), key->end());
}

// The calls that change nothing: the relay's reads.
bool reads_only(const std::string& function, const json& body) {
  if (function == "odk-fetch" || function == "blob-get") return true;
  if (function == "sync-pull") return true;
  return function == "blob-put" && body.is_object() && text_or_empty(body, "action") == "has";
}

}  // namespace

std::expected<SignerCheck, PgError> check_signer(Ctx& ctx, const std::string& function, const json& body,
                                                 bool allow_introduction) {
  auto auth = vx::cloud_wire::parse_device_auth(ctx.call.header("x-vx-auth"));
  if (!auth) return refusal(401, "bad_auth");
  auto row = ctx.tx.exec(
      "SELECT public_key, org_id, revoked_ms, current_setting('transaction_read_only') = 'on' FROM devices WHERE id = $1",
      {auth->device});
  if (!row) return std::unexpected(row.error());
  SignedDevice device{auth->device, {}, std::nullopt, {}};
  std::string key;
  if (row->rows() == 1) {
    if (!row->null(0, 2)) return refusal(401, "device_revoked");
    key = row->bytes(0, 0);
    device.org_id = row->text(0, 1);
  } else if (auto introduced = allow_introduction ? introduced_key(auth->device, body) : std::nullopt) {
    key = *introduced;
    device.introduced_key = *introduced;
    device.introduced_name = text_or_empty(body["device"], "name");
  } else {
    return refusal(401, "unknown_device");
  }
  const std::span<const std::uint8_t> key_bytes(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
  if (!vx::cloud_wire::device_signature_valid(*auth, ctx.call.method, function, ctx.call.body, key_bytes)) {
    return refusal(401, "bad_signature");
  }
  if (!vx::cloud_wire::timestamp_fresh(auth->ts, ctx.now_ms)) {
    return answer(401, json{{"error", "stale_timestamp"}, {"server_ms", ctx.now_ms}});
  }
  // A database that takes no writes (read-only, a full disk) still serves
  // the calls that only read, without keeping their nonce: a replay of one
  // changes nothing and answers only what the signer may read. Any other
  // call is refused as the database would refuse its writes.
  if (row->rows() == 1 && row->boolean(0, 3)) {
    if (reads_only(function, body)) return device;
    return std::unexpected(PgError{"the database is read-only", "25006"});
  }
  // Old nonces are swept a few at a time, skipping rows another request is
  // sweeping, so no request waits on another's sweep; in the statement that
  // keeps this one (an old nonce is past its window, so never this one).
  auto fresh = ctx.tx.exec(
      "WITH swept AS (DELETE FROM nonces WHERE nonce IN (SELECT nonce FROM nonces WHERE seen_ms < $3 LIMIT 200 "
      "FOR UPDATE SKIP LOCKED)) "
      "INSERT INTO nonces (nonce, seen_ms) VALUES ($1, $2) ON CONFLICT (nonce) DO NOTHING",
      {auth->nonce, ctx.now_ms, ctx.now_ms - vx::cloud_wire::kNonceMemoryMs});
  if (!fresh) return std::unexpected(fresh.error());
  if (fresh->affected() != 1) return refusal(401, "replay");
  // A call that only reads writes nothing but its nonce: its commit need not
  // wait for the disk. A nonce lost in a crash lets that read be replayed,
  // which changes nothing (as above). Most calls are such reads, and each
  // waiting commit would queue with the pushes, which must wait.
  if (reads_only(function, body)) {
    if (auto lazy = ctx.tx.exec("SELECT set_config('synchronous_commit', 'off', true)"); !lazy) {
      return std::unexpected(lazy.error());
    }
  }
  return device;
}

std::expected<HeaderSigner, PgError> screen_signer(Ctx& ctx, const std::string& function) {
  HeaderSigner signer;
  auto auth = vx::cloud_wire::parse_device_auth(ctx.call.header("x-vx-auth"));
  if (!auth) {
    signer.refusal = refusal(401, "bad_auth");
    return signer;
  }
  signer.device = auth->device;
  auto row = ctx.tx.exec(
      "SELECT d.revoked_ms IS NOT NULL, EXISTS (SELECT 1 FROM nonces WHERE nonce = $2), d.org_id FROM devices d "
      "WHERE d.id = $1",
      {auth->device, auth->nonce});
  if (!row) return std::unexpected(row.error());
  const bool known = row->rows() == 1;
  if (known) signer.org_id = row->text(0, 2);
  if (known && row->boolean(0, 0)) {
    signer.refusal = refusal(401, "device_revoked");
  } else if (!known && function != "key-escrow") {
    signer.refusal = refusal(401, "unknown_device");
  } else if (!vx::cloud_wire::timestamp_fresh(auth->ts, ctx.now_ms)) {
    signer.refusal = answer(401, json{{"error", "stale_timestamp"}, {"server_ms", ctx.now_ms}});
  } else if (known && row->boolean(0, 1)) {
    signer.refusal = refusal(401, "replay");
  }
  return signer;
}

std::expected<void, PgError> enrol_device(Ctx& ctx, const SignedDevice& device, const std::string& org_id) {
  if (!device.introduced_key) return {};
  auto made = ctx.tx.exec(
      "INSERT INTO devices (id, public_key, org_id, name, created_ms) VALUES ($1, $2, $3, $4, $5) "
      "ON CONFLICT (id) DO NOTHING",
      {device.id, Bytes{*device.introduced_key}, org_id, device.introduced_name, ctx.now_ms});
  if (!made) return std::unexpected(made.error());
  return {};
}

}  // namespace vx::cloudsvc
