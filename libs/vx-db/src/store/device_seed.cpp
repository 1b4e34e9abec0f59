/*
 * Keeps the device's signing seed in the local_device row as DEVICE_SEED_MAGIC followed by the
 * blob that machine_protect returns. ensure_device_seed fills the row with a new key pair when
 * either half is missing, and re-seals a seed it finds stored bare. load_device_seed accepts both
 * forms and hands out the plain seed. Sealing and opening share one label, and the magic is cut
 * off before opening because it was added after sealing.
 */
#include "vx/db/store/device_seed.hpp"

#include <algorithm>

#include "vx/core/signing.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/keystore.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

// The size test comes first, so std::equal cannot read past the end of a short v.
bool has_magic(const std::vector<std::uint8_t>& v) {
  return v.size() >= DEVICE_SEED_MAGIC.size() &&
         std::equal(DEVICE_SEED_MAGIC.begin(), DEVICE_SEED_MAGIC.end(), v.begin());
}

}  // namespace

DbResult<std::vector<std::uint8_t>> seal_device_seed(std::span<const std::uint8_t> seed) {
  auto blob = machine_protect(seed, DEVICE_SEED_SEAL_LABEL);
  if (!blob) return std::unexpected(blob.error());
  std::vector<std::uint8_t> out(DEVICE_SEED_MAGIC.begin(), DEVICE_SEED_MAGIC.end());
  out.insert(out.end(), blob->begin(), blob->end());
  return out;
}

DbResult<void> ensure_device_seed(Connection& writer) {
  auto sel = writer.prepare("SELECT device_secret, device_pubkey FROM local_device");
  VX_DB_CHECK(sel);
  auto row = sel->step();
  VX_DB_CHECK(row);
  // Without this row the UPDATE statements below would match nothing and still succeed.
  if (!*row) return std::unexpected(DbError(SqliteError{SqliteError::Kind::NoRow, 0, 0, {}}));
  // All columns are read before reset(), after which SQLite no longer keeps the row's values.
  bool secret_null = sel->column_is_null(0);
  bool pubkey_null = sel->column_is_null(1);
  vx::core::SecretBytes secret(sel->column_blob(0));
  sel->reset();

  // Either half missing replaces both, so the stored public key belongs to the stored seed.
  if (secret_null || pubkey_null) {
    auto pair = vx::core::new_device_keypair();
    if (!pair) return std::unexpected(DbError::key_store("random generator failed"));
    auto sealed = seal_device_seed(pair->seed.span());
    if (!sealed) return std::unexpected(sealed.error());
    auto up = writer.prepare("UPDATE local_device SET device_secret = ?1, device_pubkey = ?2");
    VX_DB_CHECK(up);
    // b carries the first failure forward: a failed bind skips the steps after it.
    SqliteResult<void> b = up->bind_blob(1, *sealed);
    if (b) b = up->bind_blob(2, pair->public_key);
    if (b) b = up->run();
    VX_DB_CHECK(b);
    return {};
  }
  // Here the length decides, not the magic: a blob of exactly ED25519_SEED_BYTES is taken as a
  // bare seed and rewritten sealed. The public key column is left as it was.
  if (secret.size() == vx::core::ED25519_SEED_BYTES) {
    auto sealed = seal_device_seed(secret.span());
    if (!sealed) return std::unexpected(sealed.error());
    auto up = writer.prepare("UPDATE local_device SET device_secret = ?1");
    VX_DB_CHECK(up);
    SqliteResult<void> b = up->bind_blob(1, *sealed);
    if (b) b = up->run();
    VX_DB_CHECK(b);
  }
  return {};
}

DbResult<vx::core::SecretBytes> load_device_seed(Db& db) {
  auto conn = db.lock_reader();
  auto sel = conn->prepare("SELECT device_secret FROM local_device");
  VX_DB_CHECK(sel);
  auto row = sel->step();
  VX_DB_CHECK(row);
  if (!*row) return std::unexpected(DbError(SqliteError{SqliteError::Kind::NoRow, 0, 0, {}}));
  if (sel->column_is_null(0)) return std::unexpected(DbError::key_store("no device key"));
  std::vector<std::uint8_t> stored = sel->column_blob(0);
  vx::core::SecretBytes seed;
  if (has_magic(stored)) {
    auto opened = machine_unprotect(std::span<const std::uint8_t>(stored).subspan(DEVICE_SEED_MAGIC.size()),
                                    DEVICE_SEED_SEAL_LABEL);
    // Wiped before the result is checked, so the error return leaves no filled buffer either.
    vx::core::secure_zero(stored.data(), stored.size());
    if (!opened) return std::unexpected(opened.error());
    seed = std::move(*opened);
  } else {
    seed = vx::core::SecretBytes(stored);
    vx::core::secure_zero(stored.data(), stored.size());
  }
  // Covers both branches; for a bare blob this is the first check of any kind.
  if (seed.size() != vx::core::ED25519_SEED_BYTES)
    return std::unexpected(DbError::key_store("device key has an unexpected length"));
  return seed;
}

}  // namespace vx::db
