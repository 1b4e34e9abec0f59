#pragma once
// The backup file: one container that other installations read, so its bytes
// are fixed. All integers little-endian:
//
//   0        8   magic "VXBAK" 01 00 00
//   8        4   header length H (at most 65,536)
//   12       H   header JSON (`Header`), readable without any key
//   12+H     ..  data records: database chunks (kind 1), then stored blobs (kind 2)
//   M        5+L the manifest record (kind 9): the sealed `Manifest` JSON
//   M+5+L    8   M
//   M+13+L   8   "VXBAKEND"
//
// A record is kind (1 byte), payload length L (4 bytes), payload. Chunks and
// the manifest are sealed with the organisation data key under associated
// data "<orgId>|db|<chunk number>" and "<orgId>|manifest|0"; a blob payload is
// its 32-byte name followed by the blob store's file unchanged.
// Pure functions over values; thread-safe.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/buffered_file.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {

inline constexpr std::array<std::uint8_t, 8> BACKUP_MAGIC = {'V', 'X', 'B', 'A', 'K', 0x01, 0x00, 0x00};
inline constexpr std::string_view BACKUP_END_MAGIC = "VXBAKEND";
inline constexpr std::string_view BACKUP_FORMAT = "tallow-mere-backup";
inline constexpr std::uint32_t BACKUP_VERSION = 1;
// Magic and header length in front, manifest offset and end magic behind.
inline constexpr std::uint64_t BACKUP_HEAD_BYTES = 12;
inline constexpr std::uint64_t BACKUP_TRAILER_BYTES = 16;
inline constexpr std::uint64_t BACKUP_RECORD_HEAD_BYTES = 5;
inline constexpr std::uint32_t BACKUP_HEADER_MAX_BYTES = 65'536;
// 80 MiB: room for the largest stored blob; no reader accepts a longer record.
inline constexpr std::uint32_t BACKUP_RECORD_MAX_BYTES = 83'886'080;
// The writer's piece of the database image (4 MiB); readers take any length.
inline constexpr std::size_t BACKUP_CHUNK_BYTES = 4'194'304;
// A blob record's payload starts with the raw SHA-256 that names the blob.
inline constexpr std::size_t BACKUP_BLOB_NAME_BYTES = 32;

enum class BackupRecordKind : std::uint8_t { DbChunk = 1, Blob = 2, Manifest = 9 };

struct Header {
  std::string format;
  std::uint32_t v = 0;
  std::string org_id;
  std::string wrapped_odk;  // lower-case hex of the code-wrapped organisation key
};

struct BlobEntry {
  std::string sha;  // the blob's name
  std::uint64_t size = 0;  // of the stored file (the record's L - 32)
  std::string stored_sha256;

  friend bool operator==(const BlobEntry&, const BlobEntry&) = default;
};

// The sealed description of one backup. It carries the database key, held in
// a buffer that is wiped when the manifest goes.
struct Manifest {
  std::string format;
  std::string app_version;
  std::int64_t schema_version = 0;
  std::string org_id;
  std::string device_id;
  std::int64_t created_at = 0;
  std::map<std::string, std::int64_t> counts;  // std::string orders by bytes
  std::uint64_t db_bytes = 0;
  std::string db_sha256;
  std::uint32_t db_chunks = 0;
  std::vector<BlobEntry> blobs;
  vx::core::SecretBytes db_key_hex;  // 64 lower-case hex digits, as text
};

// The summary of one backup that commands answer.
struct BackupInfo {
  std::string app_version;
  std::int64_t schema_version = 0;
  std::string org_id;
  std::int64_t created_at = 0;
  std::map<std::string, std::int64_t> counts;
  std::uint64_t blob_count = 0;
  std::uint64_t size_bytes = 0;
  bool needs_migration = false;

  friend bool operator==(const BackupInfo&, const BackupInfo&) = default;
};

// The summary of `manifest` for a backup file of `size` bytes; cannot fail.
BackupInfo backup_summary_from_manifest(const Manifest& manifest, std::uint64_t size);

// "<org_id>|<label>|<number>", the number in decimal without leading zeros.
std::string backup_associated_data(std::string_view org_id, std::string_view label, std::uint32_t number);

// The compact header JSON, keys in their fixed order; Json when a text is not UTF-8.
DbResult<std::string> write_backup_header_json(const Header& header);

// The compact manifest JSON, keys in their fixed order, in a buffer wiped when
// dropped (it holds the database key); Json when a text is not UTF-8.
DbResult<vx::core::SecretBytes> write_backup_manifest_json(const Manifest& manifest);

// Appends one record: kind, payload length, payload; Io on a write failure.
DbResult<void> write_backup_record(BufferedFileWriter& out, BackupRecordKind kind,
                                   std::span<const std::uint8_t> payload);

// The header of a JSON text, or none when it breaks the reading rules: one
// object with only white space around it, no repeated key, every field
// present with its type and range (unknown keys are skipped).
std::optional<Header> parse_backup_header_json(std::string_view text);

// The manifest of a JSON text by the same rules (each blob entry included).
std::optional<Manifest> parse_backup_manifest_json(std::string_view text);

// Little-endian integers of the container.
void put_u32_le(std::vector<std::uint8_t>& out, std::uint32_t value);
void put_u64_le(std::vector<std::uint8_t>& out, std::uint64_t value);
std::uint32_t get_u32_le(std::span<const std::uint8_t, 4> in);
std::uint64_t get_u64_le(std::span<const std::uint8_t, 8> in);

}  // namespace vx::db
