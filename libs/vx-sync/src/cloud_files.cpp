#include "vx/sync/cloud_files.hpp"

#include <sodium.h>

#include <array>
#include <set>
#include <utility>

#include "vx/core/hex.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/diag/log.hpp"
#include "vx/sync/file.hpp"

namespace vx::sync {

namespace {

// The file columns, in the order they are scanned; the only names the scan's SQL is built from.
constexpr std::array<std::pair<const char*, const char*>, 4> kBlobColumns = {{
    {"attachments", "sha256"},
    {"attachments", "preview_sha256"},
    {"clinical_images", "sha256"},
    {"clinical_images", "preview_sha256"},
}};

vx::db::DbResult<std::set<std::string>> not_uploaded(vx::db::Db& db) {
  std::set<std::string> hashes;
  vx::db::ConnGuard conn = db.lock_reader();
  for (const auto& [table, column] : kBlobColumns) {
    const std::string c = std::string("\"") + column + "\"";
    const std::string sql = "SELECT DISTINCT r." + c + " FROM \"" + table +
                            "\" r LEFT JOIN blob_store b ON b.sha256 = r." + c + " WHERE r.deleted_at IS NULL AND r." +
                            c + " IS NOT NULL AND length(r." + c + ") = 64 AND coalesce(b.cloud_uploaded, 0) = 0";
    auto st = conn->prepare(sql);
    if (!st) return std::unexpected(vx::db::db_error_from_sqlite(st.error()));
    for (;;) {
      auto row = st->step();
      if (!row) return std::unexpected(vx::db::db_error_from_sqlite(row.error()));
      if (!*row) break;
      hashes.insert(st->column_text(0));
    }
  }
  return hashes;
}

}  // namespace

std::string relay_blob_name(OrgKey key, std::string_view hash) {
  std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> mac{};
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(hash.data()), hash.size());
  crypto_auth_hmacsha256_final(&state, mac.data());
  sodium_memzero(&state, sizeof state);
  return vx::core::to_hex(mac);
}

vx::db::DbResult<void> mark_blob_uploaded(vx::db::Db& db, std::string_view hash) {
  vx::db::ConnGuard conn = db.lock_writer();
  auto st = conn->prepare("UPDATE blob_store SET cloud_uploaded = 1 WHERE sha256 = ?1");
  if (!st) return std::unexpected(vx::db::db_error_from_sqlite(st.error()));
  auto r = st->bind_text(1, hash);
  if (r) r = st->run();
  if (!r) return std::unexpected(vx::db::db_error_from_sqlite(r.error()));
  return {};
}

SyncResult<bool> cloud_fetch_blob(vx::db::Db& db, const std::filesystem::path& blob_root, const Relay& relay,
                                  std::string_view hash) {
  auto keys = load_org_key(db);
  if (!keys) return std::unexpected(keys.error());
  const std::string name = relay_blob_name(OrgKey(keys->odk.data(), vx::core::SEAL_KEY_BYTES), hash);
  auto fetched = relay.relay_blob_url(name);
  if (!fetched) return std::unexpected(fetched.error());
  if (!*fetched) return false;
  auto stored = vx::db::store_received_blob(blob_root, db, hash, **fetched);
  if (!stored) return std::unexpected(SyncError(stored.error()));
  if (auto marked = mark_blob_uploaded(db, hash); !marked) return std::unexpected(SyncError(marked.error()));
  return *stored;
}

SyncResult<void> cloud_push_blobs(vx::db::Db& db, const std::filesystem::path& blob_root, const Relay& relay,
                                  std::uint64_t fetch_limit, SyncReport& report) {
  auto keys = load_org_key(db);
  if (!keys) return std::unexpected(keys.error());
  const OrgKey key(keys->odk.data(), vx::core::SEAL_KEY_BYTES);
  auto pending = not_uploaded(db);
  if (!pending) return std::unexpected(SyncError(pending.error()));
  for (const std::string& hash : *pending) {
    if (!vx::db::blob_exists(blob_root, hash)) continue;
    const std::string name = relay_blob_name(key, hash);
    auto held = relay.relay_blob_exists(name);
    if (!held) return std::unexpected(held.error());
    if (!*held) {
      auto bytes = vx::db::read_stored_blob(blob_root, hash);
      if (!bytes) {
        // Left unmarked, so that the next run tries again: marking it would
        // keep it from the other devices for good.
        vx::diag::log_write(vx::diag::LogLevel::Warn, "sync", "stored file unreadable, not uploaded: " + hash);
        continue;
      }
      if (auto uploaded = relay.relay_upload_blob(name, *bytes); !uploaded) return std::unexpected(uploaded.error());
      report.blobs_sent += 1;
    }
    if (auto marked = mark_blob_uploaded(db, hash); !marked) return std::unexpected(SyncError(marked.error()));
  }
  auto missing = list_missing_blobs(db, blob_root);
  if (!missing) return std::unexpected(SyncError(missing.error()));
  std::uint64_t fetched = 0;
  for (const std::string& hash : *missing) {
    if (fetched >= fetch_limit) break;
    ++fetched;
    auto stored = cloud_fetch_blob(db, blob_root, relay, hash);
    if (!stored) return std::unexpected(stored.error());
    if (*stored) report.blobs_received += 1;
  }
  return {};
}

}  // namespace vx::sync
