#pragma once
// The device's one row of organisation key material (`org_keys`: the data key,
// the key wrapped with the recovery code, the code itself until the recovery
// sheet is dealt with, and the times) and the setup stage derived from it.
// The row is local state: its writes are single statements outside any write
// transaction, with no clock, audit or sync. Thread-safe: each operation takes
// one connection for one statement, and no Argon2id work holds a connection.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/key_wrap.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// 0: no organisation; 1: recovery sheet pending (or no key row); 2: complete.
inline constexpr std::uint8_t SETUP_STAGE_NEEDS_SETUP = 0;
inline constexpr std::uint8_t SETUP_STAGE_RECOVERY_PENDING = 1;
inline constexpr std::uint8_t SETUP_STAGE_COMPLETE = 2;

// What the recovery sheet shows.
struct RecoverySheet {
  std::string org_id;
  std::string recovery_code;  // display form
  std::int64_t created_at = 0;
  std::optional<std::string> org_name_ar;  // absent when NULL, kept when empty
  std::optional<std::string> org_name_en;
};

// A new recovery code and the data key wrapped with it.
struct WrappedRecoveryCode {
  std::string recovery_code;
  std::vector<std::uint8_t> wrapped_odk;
};

// The key material a backup carries: the 32-byte data key and the wrapped
// key's bytes (empty when NULL).
struct OrgKeys {
  vx::core::SecretBytes odk;
  std::vector<std::uint8_t> wrapped_odk;
};

// The keys of the org_keys row; Forbidden "no organization key" without the
// row, KeyStore "bad ODK length" when the data key is not 32 bytes.
DbResult<OrgKeys> read_org_keys(Db& db);

// The setup stage, computed afresh on every call; fails on database errors.
DbResult<std::uint8_t> org_setup_stage(Db& db);

// The sheet's data; NotFound without an organisation, key row or profile row,
// Forbidden "recovery sheet already confirmed" once the code is gone.
DbResult<RecoverySheet> load_recovery_sheet(Db& db);

// The sheet of a code made later (a new recovery code, which is stored
// nowhere), dated `at_ms`; NotFound without an organisation or profile row.
DbResult<RecoverySheet> recovery_sheet_for_code(Db& db, std::string recovery_code, std::int64_t at_ms);

// Drops the stored code and records `now_ms` as the confirmation, on the
// writing connection the caller has locked; fails on database errors.
DbResult<void> confirm_recovery_sheet(Connection& writer, std::int64_t now_ms);

// Replaces the wrapped key; Validation "recovery_blob_invalid" (nothing
// touched) unless `wrapped` is 104 bytes beginning with "VXW1".
DbResult<void> set_recovery_wrapped_odk(Db& db, std::span<const std::uint8_t> wrapped);

// A fresh code and the data key wrapped with it under `params` (not stored);
// NotFound without a key row, KeyStore "bad ODK length", or a Crypto error.
DbResult<WrappedRecoveryCode> new_wrapped_recovery_code(Db& db, const vx::core::KdfParams& params);

// Whether the typed code opens the wrapped key to the stored data key (any
// failure to open is false); NotFound without a key row.
DbResult<bool> recovery_code_opens_odk(Db& db, std::string_view code);

// Whether `key` equals the stored 32-byte data key (false without one).
DbResult<bool> odk_matches(Db& db, std::span<const std::uint8_t, 32> key);

}  // namespace vx::db
