#pragma once
// The owner's secret reset: an owner who forgot the PIN or password sets a
// new one by proving ownership of the clinic with the recovery code, or with
// the organisation data key itself (released from the cloud key escrow).
// Neither throttles nor touches a session: the callers do. Thread-safe: reads
// lock the reading connection per statement, the Argon2id work holds no
// connection, and the write is one write transaction.

#include <string_view>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/clinic/users.hpp"
#include "vx/db/store/recovery_file.hpp"

namespace vx::db {

// Stores the new secret of the live, active owner named `typed_username`
// (trimmed and lower-cased) and returns the owner as stored afterwards.
// Checks in this order: Validation "not_an_owner" (no such active user, or
// not an owner), "invalid_pin" / "invalid_password", NotFound without a key
// row (code proof only), "recovery_mismatch" when the proof does not open the
// clinic's key; then Crypto when hashing fails, else database errors.
DbResult<User> reset_owner_secret(Db& db, std::string_view typed_username, const RecoverySecret& proof,
                                  SecretKind kind, std::string_view new_secret);

}  // namespace vx::db
