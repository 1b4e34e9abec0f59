/*
 * Creates the database key and keeps it in a file as KEY_FILE_MAGIC followed by a machine-sealed
 * blob. The sealing pair machine_protect and machine_unprotect must be given the same label for
 * the same data. read_db_key_file returns a loaded, missing or unreadable key as a value, and
 * reserves the error path for I/O faults and a failed rewrite. A file without the magic is opened
 * as a bare blob and then rewritten through write_db_key_file.
 */
#include "vx/db/store/keystore.hpp"

#include "vx/db/store/atomic_file.hpp"

#include <sodium.h>

#include <cerrno>

#include "vx/core/ids.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/platform/machine_seal.hpp"

namespace fs = std::filesystem;

namespace vx::db {

fs::path db_key_path(const fs::path& data_folder) { return data_folder / "keys" / "db.key"; }

DbResult<vx::core::SecretBytes> new_db_key() {
  vx::core::SecretBytes key(DB_KEY_LEN);
  randombytes_buf(key.data(), key.size());
  return key;
}

DbResult<std::vector<std::uint8_t>> machine_protect(std::span<const std::uint8_t> bytes, std::string_view label) {
  auto sealed = vx::platform::machine_seal(bytes, label);
  if (!sealed) return std::unexpected(DbError::key_store(std::string(SEAL_FAILED_TEXT)));
  return std::move(*sealed);
}

DbResult<vx::core::SecretBytes> machine_unprotect(std::span<const std::uint8_t> blob, std::string_view label) {
  auto opened = vx::platform::machine_unseal(blob, label);
  if (!opened) return std::unexpected(DbError::key_store(std::string(UNSEAL_FAILED_TEXT)));
  return std::move(*opened);
}

DbResult<void> write_db_key_file(const fs::path& path, std::span<const std::uint8_t> key) {
  auto blob = machine_protect(key, KEY_FILE_SEAL_LABEL);
  if (!blob) return std::unexpected(blob.error());
  std::vector<std::uint8_t> contents(KEY_FILE_MAGIC.begin(), KEY_FILE_MAGIC.end());
  contents.insert(contents.end(), blob->begin(), blob->end());
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(DbError::io(ec));
  // The temporary file lies in the same folder as the key: db.key is paired with db.tmp.
  fs::path tmp = path;
  tmp.replace_extension("tmp");
  return write_file_atomically(path, contents, tmp);
}

DbResult<KeyFileRead> read_db_key_file(const fs::path& path) {
  auto read = vx::platform::read_file_bytes(path, "key file", KEY_FILE_MAX_BYTES);
  if (!read) {
    // Only a file that is truly absent sends the user to key recovery; a
    // passing fault (permissions, I/O) must not.
    if (read.error().code == ENOENT || read.error().code == ENOTDIR) return KeyFileRead{KeyMissing{}};
    return std::unexpected(DbError::io(read.error()));
  }
  const std::vector<std::uint8_t>& contents = *read;

  bool current = contents.size() >= KEY_FILE_MAGIC.size() &&
                 std::equal(KEY_FILE_MAGIC.begin(), KEY_FILE_MAGIC.end(), contents.begin());
  std::span<const std::uint8_t> blob(contents);
  // The magic is not part of the sealed data and must be cut off before unsealing.
  if (current) blob = blob.subspan(KEY_FILE_MAGIC.size());

  auto plain = machine_unprotect(blob, KEY_FILE_SEAL_LABEL);
  // Bytes that were read but cannot be unsealed are an answer about the key, not an I/O error.
  if (!plain) return KeyFileRead{KeyUnreadable{db_error_display(plain.error())}};
  // Checked before the rewrite, so a key of the wrong length is not written back in the current
  // form.
  if (plain->size() != DB_KEY_LEN) return KeyFileRead{KeyUnreadable{"unexpected key length"}};
  vx::core::SecretBytes key = std::move(*plain);
  if (!current) {
    // A failed rewrite fails the whole read, even though the key itself was opened.
    if (auto w = write_db_key_file(path, key.span()); !w) return std::unexpected(w.error());
  }
  return KeyFileRead{KeyLoaded{std::move(key)}};
}

}  // namespace vx::db
