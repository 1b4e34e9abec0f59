/*
 * Keeps files on disk encrypted under the organization key, named by the SHA-256 of their
 * plaintext and recorded in blob_store. A stored file is BLOB_MAGIC followed by the sealed bytes,
 * and the hash goes into sealing and opening along with the key. New content is hashed, sealed,
 * written and then recorded; content received already sealed is opened to check it, then written
 * unchanged. Reading a blob opens the file and hashes the plaintext again.
 */
#include "vx/db/store/blobs.hpp"

#include <chrono>

#include "vx/core/hex.hpp"
#include "vx/core/seal.hpp"
#include "vx/db/store/keystore.hpp"
#include "vx/db/store/sha256_stream.hpp"
#include "vx/platform/file_read.hpp"

namespace fs = std::filesystem;

namespace vx::db {

namespace {

// Besides fixing the length, this keeps separators and dots out of the paths built from a hash.
bool valid_hash(std::string_view h) {
  if (h.size() != 64) return false;
  for (char c : h)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The size test must come first, as std::equal reads as many bytes as the magic has.
bool has_magic(std::span<const std::uint8_t> b) {
  return b.size() >= BLOB_MAGIC.size() && std::equal(BLOB_MAGIC.begin(), BLOB_MAGIC.end(), b.begin());
}

// A stored file's bytes; any failure to read it (absent, no access, a folder,
// larger than any blob this store writes) means the blob is not here.
std::optional<std::vector<std::uint8_t>> read_file(const fs::path& p) {
  auto bytes = vx::platform::read_file_bytes(p, "blob file", BLOB_FILE_MAX_BYTES);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::int64_t wall_now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : ms;
}

// A row that breaks a uniqueness rule is dropped without an error, so success does not mean a row
// was added, and one already there keeps its mime and time.
DbResult<void> insert_row(Db& db, std::string_view hash, std::int64_t size, std::string_view mime) {
  auto conn = db.lock_writer();
  auto st = conn->prepare(
      "INSERT OR IGNORE INTO blob_store (sha256, size_bytes, mime, rel_path, stored_at) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  SqliteResult<void> b = st->bind_text(1, hash);
  if (b) b = st->bind_int64(2, size);
  if (b) b = st->bind_text(3, mime);
  if (b) b = st->bind_text(4, blob_rel_path(hash));
  if (b) b = st->bind_int64(5, wall_now_ms());
  if (b) b = st->run();
  if (!b) return std::unexpected(db_error_from_sqlite(b.error()));
  return {};
}

// Writes a complete file into place. Each writer has its own temporary name, so
// two writers of the same content never rename one another's half-written file.
DbResult<void> write_blob_file(const fs::path& path, std::span<const std::uint8_t> contents) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(DbError::io(ec));
  return write_file_atomically(path, contents);
}

// Opens a stored file's payload; the plaintext, or blob_corrupt.
DbResult<vx::core::SecretBytes> open_stored(const vx::core::SecretBytes& odk, std::string_view hash,
                                            std::span<const std::uint8_t> stored) {
  // Callers must have checked the magic and the 32-byte key length, since the spans built here do
  // not.
  auto opened = vx::core::open_sealed_bytes(std::span<const std::uint8_t, 32>(odk.data(), 32), bytes_of(hash),
                                            stored.subspan(BLOB_MAGIC.size()));
  if (!opened) return std::unexpected(DbError::validation("blob_corrupt"));
  // Opening ties the payload to the key; hashing the result again ties the plaintext to its name.
  if (sha256_hex(opened->span()) != hash) return std::unexpected(DbError::validation("blob_corrupt"));
  return std::move(*opened);
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  Sha256Stream digest;
  digest.update(bytes);
  return digest.finish_hex();
}

// A hash starting with ab12 goes to ab/12/ followed by the whole hash. It needs at least two
// characters, or the second substr throws.
std::string blob_rel_path(std::string_view hash) {
  return std::string(hash.substr(0, 2)) + "/" + std::string(hash.substr(2, 2)) + "/" + std::string(hash);
}

fs::path blob_file_path(const fs::path& root, std::string_view hash) { return root / blob_rel_path(hash); }

DbResult<vx::core::SecretBytes> read_org_key(Db& db) {
  auto conn = db.lock_reader();
  auto st = conn->prepare("SELECT odk FROM org_keys");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
  if (!*row) return std::unexpected(DbError::forbidden("no organization key"));
  vx::core::SecretBytes key(st->column_blob(0));
  // Checked here because callers build fixed 32-byte spans from the key.
  if (key.size() != 32) return std::unexpected(DbError::key_store("bad ODK length"));
  return key;
}

DbResult<std::string> put_blob(const fs::path& root, Db& db, std::span<const std::uint8_t> plaintext,
                               std::string_view mime) {
  if (plaintext.size() > BLOB_MAX_BYTES) return std::unexpected(DbError::validation("file_too_large"));
  std::string hash = sha256_hex(plaintext);
  fs::path path = blob_file_path(root, hash);
  std::error_code ec;
  // Content already on disk is not sealed again, but its row is still attempted below; so if that
  // insert failed last time, storing the same content once more fills it in.
  if (!fs::exists(fs::symlink_status(path, ec))) {
    auto odk = read_org_key(db);
    if (!odk) return std::unexpected(odk.error());
    auto sealed =
        vx::core::seal_bytes(std::span<const std::uint8_t, 32>(odk->data(), 32), bytes_of(hash), plaintext);
    // Wiped before the result is looked at, so the error return does not skip it.
    odk->clear();
    if (!sealed) return std::unexpected(DbError(sealed.error()));
    std::vector<std::uint8_t> contents(BLOB_MAGIC.begin(), BLOB_MAGIC.end());
    contents.insert(contents.end(), sealed->begin(), sealed->end());
    if (auto w = write_blob_file(path, contents); !w) return std::unexpected(w.error());
  }
  if (auto r = insert_row(db, hash, static_cast<std::int64_t>(plaintext.size()), mime); !r)
    return std::unexpected(r.error());
  return hash;
}

// The errors tell the cases apart: not_found for a malformed hash, blob_missing for a file that
// cannot be read, blob_corrupt for one that does not open or match.
DbResult<vx::core::SecretBytes> read_blob(const fs::path& root, Db& db, std::string_view hash) {
  if (!valid_hash(hash)) return std::unexpected(DbError::not_found());
  auto stored = read_file(blob_file_path(root, hash));
  if (!stored) return std::unexpected(DbError::validation("blob_missing"));
  if (!has_magic(*stored)) return std::unexpected(DbError::validation("blob_corrupt"));
  auto odk = read_org_key(db);
  if (!odk) return std::unexpected(odk.error());
  return open_stored(*odk, hash, *stored);
}

// Returns false, without looking at the bytes, if the blob is already here, and true once it has
// been stored.
DbResult<bool> store_received_blob(const fs::path& root, Db& db, std::string_view hash,
                                   std::span<const std::uint8_t> stored) {
  if (!valid_hash(hash)) return std::unexpected(DbError::validation("blob_corrupt"));
  if (blob_exists(root, hash)) return false;
  if (!has_magic(stored)) return std::unexpected(DbError::validation("blob_corrupt"));
  auto odk = read_org_key(db);
  if (!odk) return std::unexpected(odk.error());
  // The plaintext serves only to check the content and get its size, which must be read before
  // clear.
  auto plain = open_stored(*odk, hash, stored);
  if (!plain) return std::unexpected(plain.error());
  auto size = static_cast<std::int64_t>(plain->size());
  plain->clear();
  if (auto w = write_blob_file(blob_file_path(root, hash), stored); !w) return std::unexpected(w.error());
  if (auto r = insert_received_blob_row(db, hash, size); !r) return std::unexpected(r.error());
  return true;
}

bool blob_exists(const fs::path& root, std::string_view hash) {
  if (hash.size() != 64) return false;
  std::error_code ec;
  return fs::exists(fs::symlink_status(blob_file_path(root, hash), ec));
}

// Returns the file still sealed, magic included, which is the form store_received_blob takes; no
// key is needed.
std::optional<std::vector<std::uint8_t>> read_stored_blob(const fs::path& root, std::string_view hash) {
  if (!valid_hash(hash)) return std::nullopt;
  return read_file(blob_file_path(root, hash));
}

DbResult<void> insert_received_blob_row(Db& db, std::string_view hash, std::int64_t size) {
  // Received bytes come with no mime type, so a general one is recorded.
  return insert_row(db, hash, size, "application/octet-stream");
}

}  // namespace vx::db
