/*
 * Reads and updates the org_keys row, which holds the ODK, a copy of it wrapped under a recovery
 * code, and the recovery code itself until its sheet is confirmed. Functions that need the key go
 * through read_stored_keys and test has_odk before using it. The recovery sheet can be loaded
 * until confirm_recovery_sheet erases the code, which also completes the setup stage.
 * new_wrapped_recovery_code only builds a fresh code and blob; set_recovery_wrapped_odk is what
 * replaces the stored blob.
 */
#include "vx/db/clinic/org_keys.hpp"
#include "vx/db/store/column_read.hpp"

#include <algorithm>

#include "vx/core/recovery_code.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

// The first bytes set_recovery_wrapped_odk demands of a blob.
constexpr std::string_view kWrapMagic = "VXW1";
constexpr std::size_t kOdkBytes = 32;

// A BLOB column as key material; none for NULL.
std::optional<vx::core::SecretBytes> read_key_blob(const Statement& st, int col) {
  if (st.column_is_null(col)) return std::nullopt;
  std::vector<std::uint8_t> bytes = st.column_blob(col);
  vx::core::SecretBytes key(bytes);
  // The vector would free its memory without clearing it, so this plain copy of the key is wiped
  // once SecretBytes holds its own.
  vx::core::secure_zero(bytes.data(), bytes.size());
  return key;
}

// The key columns of the one org_keys row.
struct StoredKeys {
  // Empty when the column is NULL. A blob of the wrong length is kept as it is, so test has_odk
  // before use.
  std::optional<vx::core::SecretBytes> odk;
  std::vector<std::uint8_t> wrapped_odk;  // empty when NULL

  bool has_odk() const { return odk && odk->size() == kOdkBytes; }
};

// Reads the org_keys row's keys; nothing when the row is absent.
DbResult<std::optional<StoredKeys>> read_stored_keys(Db& db) {
  auto conn = db.lock_reader();
  auto st = conn->prepare("SELECT odk, wrapped_odk FROM org_keys");
  VX_DB_CHECK(st);
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) return std::optional<StoredKeys>();
  StoredKeys keys{read_key_blob(*st, 0), {}};
  if (!st->column_is_null(1)) keys.wrapped_odk = st->column_blob(1);
  return std::optional<StoredKeys>(std::move(keys));
}

using column_read::optional_text_unchecked;

}  // namespace

// A missing row is reported as forbidden, while a NULL or wrongly sized key is a key store error.
// The wrapped copy may come back empty, as it is not checked here.
DbResult<OrgKeys> read_org_keys(Db& db) {
  auto keys = read_stored_keys(db);
  if (!keys) return std::unexpected(std::move(keys.error()));
  if (!*keys) return std::unexpected(DbError::forbidden("no organization key"));
  if (!(*keys)->has_odk()) return std::unexpected(DbError::key_store("bad ODK length"));
  return OrgKeys{std::move(*(*keys)->odk), std::move((*keys)->wrapped_odk)};
}

DbResult<std::uint8_t> org_setup_stage(Db& db) {
  if (!db_org_id(db)) return SETUP_STAGE_NEEDS_SETUP;
  auto conn = db.lock_reader();
  auto st = conn->prepare("SELECT recovery_confirmed_at FROM org_keys");
  VX_DB_CHECK(st);
  auto row = st->step();
  VX_DB_CHECK(row);
  // A missing org_keys row counts as pending, just like a row not yet confirmed.
  if (!*row || st->column_is_null(0)) return SETUP_STAGE_RECOVERY_PENDING;
  return SETUP_STAGE_COMPLETE;
}

namespace {

// The names are read raw rather than through the profile reader, which
// turns an empty name into an absent one: the sheet keeps the difference.
DbResult<void> read_sheet_names(Db& db, RecoverySheet& sheet) {
  auto conn = db.lock_reader();
  auto st = conn->prepare("SELECT name_ar, name_en FROM org_profile WHERE id = ?1");
  VX_DB_CHECK(st);
  // The caller must have filled in sheet.org_id first, since it selects the profile row.
  VX_DB_TRY(st->bind_text(1, sheet.org_id));
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) return std::unexpected(DbError::not_found());
  sheet.org_name_ar = optional_text_unchecked(*st, 0);
  sheet.org_name_en = optional_text_unchecked(*st, 1);
  return {};
}

}  // namespace

DbResult<RecoverySheet> load_recovery_sheet(Db& db) {
  std::optional<std::string> org_id = db_org_id(db);
  if (!org_id) return std::unexpected(DbError::not_found());
  RecoverySheet sheet;
  sheet.org_id = *org_id;
  {
    // This block ends the first reader's scope before read_sheet_names takes a reader of its own.
    auto conn = db.lock_reader();
    auto st = conn->prepare("SELECT recovery_code, created_at FROM org_keys");
    VX_DB_CHECK(st);
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row) return std::unexpected(DbError::not_found());
    auto code = optional_text_unchecked(*st, 0);
    // NULL means confirm_recovery_sheet has already erased the code, so the sheet can no longer be
    // rebuilt from the database.
    if (!code) return std::unexpected(DbError::forbidden("recovery sheet already confirmed"));
    sheet.recovery_code = std::move(*code);
    sheet.created_at = st->column_int64(1);
  }
  if (auto named = read_sheet_names(db, sheet); !named) return std::unexpected(std::move(named.error()));
  return sheet;
}

// Builds the sheet around a code the caller already holds. Code and time are used as given,
// without reading org_keys, so this also works after the stored code has been erased.
DbResult<RecoverySheet> recovery_sheet_for_code(Db& db, std::string recovery_code, std::int64_t at_ms) {
  std::optional<std::string> org_id = db_org_id(db);
  if (!org_id) return std::unexpected(DbError::not_found());
  RecoverySheet sheet;
  sheet.org_id = *org_id;
  sheet.recovery_code = std::move(recovery_code);
  sheet.created_at = at_ms;
  if (auto named = read_sheet_names(db, sheet); !named) return std::unexpected(std::move(named.error()));
  return sheet;
}

DbResult<void> confirm_recovery_sheet(Connection& writer, std::int64_t now_ms) {
  // One statement erases the code and sets the time, so no reader can see one change without the
  // other. It has no WHERE clause and relies on the table holding a single row.
  auto st = writer.prepare("UPDATE org_keys SET recovery_code = NULL, recovery_confirmed_at = ?1");
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_int64(1, now_ms);
  // Runs only if binding worked; either way b holds the first error for the check below.
  if (b) b = st->run();
  VX_DB_CHECK(b);
  return {};
}

DbResult<void> set_recovery_wrapped_odk(Db& db, std::span<const std::uint8_t> wrapped) {
  // The size is tested first so that the comparison cannot read past a short blob. Only the form
  // is checked here; whether a code really opens the stored blob is answered by
  // recovery_code_opens_odk.
  if (wrapped.size() != vx::core::WRAPPED_KEY_BYTES ||
      !std::equal(kWrapMagic.begin(), kWrapMagic.end(), wrapped.begin(),
                  [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; }))
    return std::unexpected(DbError::validation("recovery_blob_invalid"));
  auto conn = db.lock_writer();
  auto st = conn->prepare("UPDATE org_keys SET wrapped_odk = ?1");
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_blob(1, wrapped);
  if (b) b = st->run();
  VX_DB_CHECK(b);
  return {};
}

DbResult<WrappedRecoveryCode> new_wrapped_recovery_code(Db& db, const vx::core::KdfParams& params) {
  auto keys = read_stored_keys(db);
  if (!keys) return std::unexpected(std::move(keys.error()));
  if (!*keys) return std::unexpected(DbError::not_found());
  if (!(*keys)->has_odk()) return std::unexpected(DbError::key_store("bad ODK length"));
  // Refers to memory inside keys, which must stay alive until the wrapping is done. The has_odk
  // test above is what makes the fixed 32-byte span below valid.
  const vx::core::SecretBytes& odk = *(*keys)->odk;
  auto code = vx::core::new_recovery_code();
  if (!code) return std::unexpected(DbError(code.error()));
  auto wrapped =
      vx::core::wrap_key_with_code(std::span<const std::uint8_t, kOdkBytes>(odk.data(), kOdkBytes), *code, params);
  if (!wrapped) return std::unexpected(DbError(wrapped.error()));
  return WrappedRecoveryCode{std::move(*code), std::move(*wrapped)};
}

DbResult<bool> recovery_code_opens_odk(Db& db, std::string_view code) {
  auto keys = read_stored_keys(db);
  if (!keys) return std::unexpected(std::move(keys.error()));
  if (!*keys) return std::unexpected(DbError::not_found());
  // The opened key is a SecretBytes: wiped when it goes out of scope.
  auto opened = vx::core::unwrap_key_with_code((*keys)->wrapped_odk, code);
  // A failed unwrap is an answer, not an error, so a wrong code gives false.
  if (!opened) return false;
  // Opening the blob is not enough: the key inside must equal the stored ODK, so a blob wrapped
  // around some other key also gives false.
  return (*keys)->has_odk() && opened->equals((*keys)->odk->span());
}

DbResult<bool> odk_matches(Db& db, std::span<const std::uint8_t, 32> key) {
  auto keys = read_stored_keys(db);
  if (!keys) return std::unexpected(std::move(keys.error()));
  // A missing row or an unusable key gives false here, whereas recovery_code_opens_odk reports a
  // missing row as not found. The order matters, as each test guards the dereference after it.
  return *keys && (*keys)->has_odk() && (*keys)->odk->equals(key);
}

}  // namespace vx::db
