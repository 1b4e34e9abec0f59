#pragma once
// Credentials of the clinic's users: the user-name normalisation and rule, the
// PIN and password rules, the hashing of a new user's secret, and the two
// checks of a typed secret (by user name at sign-in, by user id at unlock).
// Thread-safe. The Argon2id work always runs with no connection held; the
// dummy hash used for unknown names is built once per process.

#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/clinic/users.hpp"

namespace vx::db {

// User-name limits, in Unicode scalar values (a valid name is plain ASCII).
inline constexpr std::size_t USERNAME_MIN_CHARS = 3;
inline constexpr std::size_t USERNAME_MAX_CHARS = 32;
// PIN limits, in ASCII digits.
inline constexpr std::size_t PIN_MIN_DIGITS = 4;
inline constexpr std::size_t PIN_MAX_DIGITS = 12;
// Password limits, in Unicode scalar values.
inline constexpr std::size_t PASSWORD_MIN_CHARS = 6;
inline constexpr std::size_t PASSWORD_MAX_CHARS = 128;

// The typed name trimmed of White_Space at both ends and lower-cased with the
// full Unicode mapping, character by character. Never fails.
std::string normalize_username(std::string_view typed);

// Nothing when `secret` passes the rule of `kind`, else Validation
// "invalid_pin" or "invalid_password". The secret is taken as typed.
DbResult<void> validate_secret(SecretKind kind, std::string_view secret);

// The checked user: normalised name, display names checked to be one line
// (trimmed when stored), secret hashed (the clear secret is wiped from
// `user`). Fails with "invalid_username", then "text_not_one_line",
// "invalid_pin" or "invalid_password", or with a Crypto error when hashing
// fails.
DbResult<CheckedNewUser> validate_new_credentials(NewUser user);

// The live, active user whose name matches the typed one and whose secret
// verifies; Validation "bad_credentials" for an unknown, deleted or inactive
// user and for a wrong secret alike. When several live rows share the name
// (after two devices created it apart), the oldest row is the one checked.
DbResult<User> verify_login(Db& db, std::string_view typed_username, std::string_view typed_secret);

// Whether the secret matches the live, active user `user_id` (false for an
// unknown, deleted or inactive user); fails only on database errors.
DbResult<bool> verify_user_secret(Db& db, std::string_view user_id, std::string_view typed_secret);

// The process-wide hash that unknown user names are verified against, once
// it has been built (the first unknown name builds it); none before.
std::optional<std::string> dummy_hash_snapshot();

}  // namespace vx::db
