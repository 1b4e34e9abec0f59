#include "vx/db/backup/restore_inspection.hpp"

#include <fcntl.h>

#include <algorithm>

#include "vx/core/hex.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/db/backup/backup_reader.hpp"
#include "vx/db/clinic/credentials.hpp"
#include "vx/db/clinic/org_keys.hpp"
#include "vx/platform/unique_fd.hpp"

namespace fs = std::filesystem;

namespace vx::db {

namespace {

DbError validation(std::string_view code) { return DbError::validation(code); }

// The head of the file; the descriptor closes whatever the outcome.
DbResult<BackupHead> read_head(const fs::path& path) {
  auto fd = open_backup_file(path);
  if (!fd) return std::unexpected(fd.error());
  return read_backup_header(fd->get());
}

// Only a wrapped key that does not open is a wrong code: one not of the
// wrapped form is a damaged header, and a failed key derivation is neither.
DbError unwrap_failure(vx::core::CryptoError error) {
  switch (error) {
    case vx::core::CryptoError::Decrypt: return validation("backup_wrong_code");
    case vx::core::CryptoError::Format: return validation("backup_corrupt");
    default: return DbError(error);
  }
}

bool holds_org(Db* db, std::string_view org_id) {
  if (!db) return false;
  std::optional<std::string> own = db_org_id(*db);
  return own && *own == org_id;
}

}  // namespace

bool is_blank_text(std::string_view text) { return normalize_username(text).empty(); }

DbResult<BackupOrigin> inspect_backup_file(const fs::path& path, Db* db) {
  auto head = read_head(path);
  if (!head) return std::unexpected(head.error());
  return BackupOrigin{head->header.org_id, !holds_org(db, head->header.org_id)};
}

DbResult<OpenedBackup> inspect_backup_with_key(const fs::path& path, Db* db, std::optional<std::string_view> code,
                                               std::optional<std::span<const std::uint8_t, 32>> key) {
  auto head = read_head(path);
  if (!head) return std::unexpected(head.error());

  vx::core::SecretBytes chosen;
  // Set when the code opened the header's wrapped key: the code is right, so
  // nothing the file fails after that is the code's fault.
  bool code_checked = false;
  if (holds_org(db, head->header.org_id)) {
    // This organisation's own backup: the wrapped key is never looked at.
    auto keys = read_org_keys(*db);
    if (!keys) return std::unexpected(keys.error());
    chosen = std::move(keys->odk);
  } else if (key) {
    chosen = vx::core::SecretBytes(*key);
  } else if (!code || is_blank_text(*code)) {
    return std::unexpected(validation("backup_needs_code"));
  } else {
    auto wrapped = vx::core::from_hex(head->header.wrapped_odk);
    if (!wrapped) return std::unexpected(validation("backup_corrupt"));
    // Untrimmed: the unwrap normalises the code itself.
    auto opened = vx::core::unwrap_key_with_code(*wrapped, *code);
    if (!opened) return std::unexpected(unwrap_failure(opened.error()));
    chosen = std::move(*opened);
    code_checked = true;
  }
  if (chosen.size() != 32) return std::unexpected(DbError::key_store("bad ODK length"));

  auto read = read_backup_file(path, std::span<const std::uint8_t, 32>(chosen.data(), 32), {});
  if (!read && code_checked && read.error().is(DbErrorKind::Validation) && read.error().text() == "backup_wrong_code") {
    return std::unexpected(validation("backup_corrupt"));
  }
  if (!read) return std::unexpected(read.error());
  if (read->manifest.schema_version > RESTORE_MAX_SCHEMA) return std::unexpected(validation("backup_too_new"));
  const std::uint64_t size = read->head.file_size;
  return OpenedBackup{path, std::move(read->manifest), std::move(chosen), size};
}

bool is_escrow_key_text(std::string_view text) { return text.starts_with(ESCROW_CODE_PREFIX); }

DbResult<vx::core::SecretBytes> read_escrow_key_text(std::string_view text) {
  if (!is_escrow_key_text(text)) return std::unexpected(validation("backup_wrong_code"));
  std::string_view rest = text.substr(ESCROW_CODE_PREFIX.size());
  // The padding may be left out.
  std::size_t pad = 0;
  while (pad < 2 && !rest.empty() && rest.back() == '=') {
    rest.remove_suffix(1);
    ++pad;
  }
  auto decoded = vx::core::base64_decode_with_alphabet(rest, vx::core::Base64Alphabet::Standard, false);
  if (!decoded || decoded->size() != 32) {
    if (decoded) std::fill(decoded->begin(), decoded->end(), std::uint8_t{0});
    return std::unexpected(validation("backup_wrong_code"));
  }
  vx::core::SecretBytes key(*decoded);
  std::fill(decoded->begin(), decoded->end(), std::uint8_t{0});
  return key;
}

DbResult<OpenedBackup> read_backup_with_key_text(const fs::path& path, Db* db, std::optional<std::string_view> code) {
  if (code && is_escrow_key_text(*code)) {
    auto key = read_escrow_key_text(*code);
    if (!key) return std::unexpected(key.error());
    return inspect_backup_with_key(path, db, std::nullopt, std::span<const std::uint8_t, 32>(key->data(), 32));
  }
  return inspect_backup_with_key(path, db, code, std::nullopt);
}

}  // namespace vx::db
