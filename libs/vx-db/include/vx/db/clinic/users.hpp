#pragma once
// The clinic's users: the `users` rows as every read returns them (never with
// the secret hash), the inputs of a new user and of an update, and the
// operations that create, list, read, change and delete them under the
// clinic's rules (unique live user names, an active owner kept, nobody
// deleting themselves). Reads lock the handle's reading connection only for
// their statement; writes run on the caller's write transaction.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/settings.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

enum class SecretKind { Pin, Password };

// "pin" or "password", as stored and sent.
std::string_view secret_kind_text(SecretKind kind);
// The kind named exactly "pin" or "password"; none for any other text.
std::optional<SecretKind> secret_kind_from_text(std::string_view text);
// The language named exactly "ar" or "en"; none for any other text.
std::optional<Lang> lang_from_text(std::string_view text);

struct User {
  std::string id;
  std::string username;
  std::optional<std::string> display_name_ar;
  std::optional<std::string> display_name_en;
  SecretKind secret_kind = SecretKind::Pin;
  bool is_owner = false;
  bool active = true;
  std::optional<Lang> preferred_language;

  friend bool operator==(const User&, const User&) = default;
};

// A new user as typed: the name is normalised and the secret hashed by
// validate_new_credentials.
struct NewUser {
  std::string username;
  std::optional<std::string> display_name_ar;
  std::optional<std::string> display_name_en;
  SecretKind secret_kind = SecretKind::Pin;
  std::string secret;
  std::optional<Lang> preferred_language;
};

// A NewUser that passed the credential rules. The clear secret is not kept:
// only its Argon2id hash.
struct CheckedNewUser {
  std::string username;  // normalised
  std::optional<std::string> display_name_ar;
  std::optional<std::string> display_name_en;
  SecretKind secret_kind = SecretKind::Pin;
  std::string secret_hash;
  std::optional<Lang> preferred_language;
};

// The editable fields of a user; an update always writes all four, so an
// absent name or language clears the column.
struct UserUpdate {
  std::optional<std::string> display_name_ar;
  std::optional<std::string> display_name_en;
  bool active = true;
  std::optional<Lang> preferred_language;
};

// Inserts the user `user_id`; Validation "username_taken" when a live row has
// the name (inactive ones included), else the generic insert's errors.
DbResult<void> create_user(WriteTx& tx, std::string_view user_id, const CheckedNewUser& user, bool is_owner);

// The live users, owners first, then by user name; fails on database errors.
DbResult<std::vector<User>> list_users(Db& db);

// The live user `user_id`; NotFound when there is none.
DbResult<User> user_get(Db& db, std::string_view user_id);

// Writes the update; Validation "last_owner" when it would deactivate the last
// active owner, "text_not_one_line" for a display name holding a line break or
// a control character, NotFound when the user is not live.
DbResult<void> update_user(WriteTx& tx, std::string_view user_id, const UserUpdate& update);

// Replaces the user's secret with `secret_hash`; NotFound when not live.
DbResult<void> set_user_secret(WriteTx& tx, std::string_view user_id, SecretKind kind, std::string_view secret_hash);

// Soft-deletes the user; "cannot_delete_self" when the acting user is the
// user, "last_owner" for the last active owner, NotFound when not live.
DbResult<void> delete_user(WriteTx& tx, std::string_view acting_user_id, std::string_view user_id);

// True when `user_id` is an owner and no other live, active owner remains;
// fails on database errors.
DbResult<bool> is_last_owner(Connection& conn, std::string_view user_id);

// Stores the user's interface language; NotFound when not live.
DbResult<void> set_preferred_language(WriteTx& tx, std::string_view user_id, Lang lang);

// The fixed select list of every user read.
inline constexpr std::string_view USER_COLUMNS =
    "id, username, display_name_ar, display_name_en, secret_kind, is_owner, preferred_language, active";

// The User of a row whose first columns are USER_COLUMNS; a conversion error
// for a NULL id, username or secret_kind.
DbResult<User> read_user_row(const Statement& st);

}  // namespace vx::db
