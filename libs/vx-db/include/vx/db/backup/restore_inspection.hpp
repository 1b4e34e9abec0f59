#pragma once
// Opening a backup for a restore: what its head tells without a key, and the
// whole file opened and verified with the key that fits (this device's own
// organisation key, a key handed in, or the recovery code against the
// header's wrapped key). Reads the file and the database; writes nothing.
// Thread-safe: no shared state beyond the handle's own locks.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vx/core/secret_bytes.hpp"
#include "vx/db/backup/backup_container.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {

// The highest schema a backup may carry to be restored here.
inline constexpr std::int64_t RESTORE_MAX_SCHEMA = 20;
// The form of a code that carries the organisation key itself (base64).
inline constexpr std::string_view ESCROW_CODE_PREFIX = "escrow-odk:";

struct BackupOrigin {
  std::string org_id;
  bool needs_code = true;  // false only when this device holds that organisation
};

// A backup opened with its key and verified whole; the key is wiped with it.
struct OpenedBackup {
  std::filesystem::path path;
  Manifest manifest;
  vx::core::SecretBytes org_key;
  std::uint64_t size_bytes = 0;
};

// The organisation of the backup at `path` from its head alone;
// `backup_unreadable` or the header reader's error.
DbResult<BackupOrigin> inspect_backup_file(const std::filesystem::path& path, Db* db);

// Opens and verifies the backup with the first key that applies: this
// device's own organisation key (code and key unused), `key`, else `code`
// (as typed) against the wrapped key; `backup_needs_code` for a blank code,
// `backup_wrong_code` (only when the code does not open the wrapped key, or
// a key handed in opens none of the file), `backup_corrupt` (a wrapped key
// not of its form, or anything the file fails once the code opened it),
// `backup_too_new` (after the whole file verified) or the reader's error.
DbResult<OpenedBackup> inspect_backup_with_key(const std::filesystem::path& path, Db* db,
                                               std::optional<std::string_view> code,
                                               std::optional<std::span<const std::uint8_t, 32>> key);

// Whether `text` is of the escrow form: the prefix, then the key in base64.
bool is_escrow_key_text(std::string_view text);

// The organisation key an escrow-form text carries: the base64 after the
// prefix (its "=" padding optional) must decode to exactly 32 bytes, else
// `backup_wrong_code`.
DbResult<vx::core::SecretBytes> read_escrow_key_text(std::string_view text);

// inspect_backup_with_key with a code that may be of the escrow form, which
// is turned into the key (`backup_wrong_code` unless it decodes to 32 bytes).
DbResult<OpenedBackup> read_backup_with_key_text(const std::filesystem::path& path, Db* db,
                                                 std::optional<std::string_view> code);

// True when `text` holds nothing but Unicode white space.
bool is_blank_text(std::string_view text);

}  // namespace vx::db
