#pragma once
// The blob store: attachment and image files outside the database, sealed
// with the organisation data key ("VXB1" + nonce + ciphertext + tag) and named
// by the SHA-256 of their plaintext under blobs/ab/cd/<hash>. No lock of its
// own; callers must hold neither connection lock when they call in.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/seal.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {

inline constexpr std::string_view BLOB_MAGIC = "VXB1";
// Attachments and images beyond 50 MiB are refused.
inline constexpr std::size_t BLOB_MAX_BYTES = 52'428'800;
// The largest stored file: the magic and the seal around the largest content.
inline constexpr std::size_t BLOB_FILE_MAX_BYTES = BLOB_MAGIC.size() + vx::core::SEAL_OVERHEAD_BYTES + BLOB_MAX_BYTES;

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
// "ab/cd/<hash>" for a hash text beginning "abcd".
std::string blob_rel_path(std::string_view hash);
std::filesystem::path blob_file_path(const std::filesystem::path& root, std::string_view hash);

// Seals and stores new content (an existing file is not rewritten) and records
// it in blob_store; returns the hash text.
DbResult<std::string> put_blob(const std::filesystem::path& root, Db& db, std::span<const std::uint8_t> plaintext,
                               std::string_view mime);

// The plaintext of a stored blob, verified against its name.
DbResult<vx::core::SecretBytes> read_blob(const std::filesystem::path& root, Db& db, std::string_view hash);

// Accepts a stored file from another device after proving it opens under this
// clinic's key and matches its name; false when the file was already present.
DbResult<bool> store_received_blob(const std::filesystem::path& root, Db& db, std::string_view hash,
                                   std::span<const std::uint8_t> stored);

// Whether the file for `hash` is present; never fails.
bool blob_exists(const std::filesystem::path& root, std::string_view hash);

// The stored file's bytes as they lie on disk, for sending; none if unreadable.
std::optional<std::vector<std::uint8_t>> read_stored_blob(const std::filesystem::path& root, std::string_view hash);

// The organisation data key (32 bytes).
DbResult<vx::core::SecretBytes> read_org_key(Db& db);

// Records a received blob in blob_store (media type application/octet-stream).
DbResult<void> insert_received_blob_row(Db& db, std::string_view hash, std::int64_t size);

}  // namespace vx::db
