#pragma once
// The database key store: the raw 32-byte database key kept in keys/db.key,
// sealed to this computer ("VXK2" + sealed blob), and the two sealing calls
// that the key file and the device seed share. Stateless; callers serialise
// access to the keys folder (start-up and key recovery only).

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/atomic_file.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {

inline constexpr std::string_view KEY_FILE_MAGIC = "VXK2";
inline constexpr std::size_t DB_KEY_LEN = 32;
// A key file is 76 bytes (magic, nonce, sealed key, tag); anything far larger
// is not one and is not read into memory.
inline constexpr std::size_t KEY_FILE_MAX_BYTES = 4096;
// Associated data of the key file's seal; fixed for as long as key files exist.
inline constexpr std::string_view KEY_FILE_SEAL_LABEL = "quillora.db-key-file-seal.v1";
// Associated data of the device seed's seal; differs from the key file's.
inline constexpr std::string_view DEVICE_SEED_SEAL_LABEL = "quillora.signing-seed-seal.v1";

inline constexpr std::string_view SEAL_FAILED_TEXT = "machine seal failed";
inline constexpr std::string_view UNSEAL_FAILED_TEXT = "this computer could not unlock the database key";

// The outcome of reading the key file.
struct KeyMissing {};
struct KeyUnreadable {
  std::string reason;
};
struct KeyLoaded {
  vx::core::SecretBytes key;
};
using KeyFileRead = std::variant<KeyMissing, KeyUnreadable, KeyLoaded>;

// <data folder>/keys/db.key
std::filesystem::path db_key_path(const std::filesystem::path& data_folder);

// 32 fresh random bytes; Crypto/Rng when the random source fails.
DbResult<vx::core::SecretBytes> new_db_key();

// Seals and writes the key file (temporary file, fsync, rename, folder fsync).
DbResult<void> write_db_key_file(const std::filesystem::path& path, std::span<const std::uint8_t> key);

// Reads the key file; an older bare blob is rewritten in the current form.
// Only a file reported not to exist is Missing; any other failure to read it
// (a folder in its place, no access, past KEY_FILE_MAX_BYTES) is Io, naming
// the key file.
DbResult<KeyFileRead> read_db_key_file(const std::filesystem::path& path);

// Seals bytes to this computer under `label`; KeyStore "machine seal failed".
DbResult<std::vector<std::uint8_t>> machine_protect(std::span<const std::uint8_t> bytes, std::string_view label);

// Opens a blob sealed on this computer under `label`; KeyStore with the
// unsealing text otherwise.
DbResult<vx::core::SecretBytes> machine_unprotect(std::span<const std::uint8_t> blob, std::string_view label);

}  // namespace vx::db
