/*
 * Keeps the users table: creating, listing, changing and soft-deleting users, and mapping rows to
 * User. Reads select USER_COLUMNS and pass through read_user_row, which depends on that column
 * order. Writes run inside the caller's transaction and take secrets already hashed. update_user
 * and delete_user first ask is_last_owner, so that deactivating or deleting a user does not take
 * away the last active owner.
 */
#include "vx/db/clinic/users.hpp"

#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

// Gives a NULL in a required column the same error kind as a column of the wrong type.
DbError conversion_error(const char* what) {
  return DbError(SqliteError{SqliteError::Kind::ColumnType, 0, 0, std::string(what)});
}

SqlValue lang_value(const std::optional<Lang>& lang) {
  if (!lang) return SqlValue{};
  return SqlValue{std::string(lang_text(*lang))};
}

// A display name column: NULL and the empty text both read as absent.
std::optional<std::string> optional_name(const Statement& st, int col) {
  if (st.column_is_null(col)) return std::nullopt;
  std::string text = st.column_text(col);
  if (text.empty()) return std::nullopt;
  return text;
}

// One unreadable row fails the whole list, so a damaged user is reported and not silently left
// out.
DbResult<std::vector<User>> collect_users(Statement& st) {
  std::vector<User> users;
  for (;;) {
    auto row = st.step();
    VX_DB_CHECK(row);
    if (!*row) break;
    auto user = read_user_row(st);
    if (!user) return std::unexpected(user.error());
    users.push_back(std::move(*user));
  }
  return users;
}

}  // namespace

std::string_view secret_kind_text(SecretKind kind) { return kind == SecretKind::Pin ? "pin" : "password"; }

std::optional<SecretKind> secret_kind_from_text(std::string_view text) {
  if (text == "pin") return SecretKind::Pin;
  if (text == "password") return SecretKind::Password;
  return std::nullopt;
}

// Unknown text gives no language; read_user_row then treats the preference as unset instead of
// failing the row.
std::optional<Lang> lang_from_text(std::string_view text) {
  if (text == "ar") return Lang::Ar;
  if (text == "en") return Lang::En;
  return std::nullopt;
}

// Expects the columns in the order id, username, two display names, secret kind, owner flag,
// preferred language, active flag. The id, username and secret kind must not be NULL; the display
// names and the language may be.
DbResult<User> read_user_row(const Statement& st) {
  if (st.column_is_null(0) || st.column_is_null(1)) return std::unexpected(conversion_error("user id or name is NULL"));
  if (st.column_is_null(4)) return std::unexpected(conversion_error("user secret kind is NULL"));
  User u;
  u.id = st.column_text(0);
  u.username = st.column_text(1);
  u.display_name_ar = optional_name(st, 2);
  u.display_name_en = optional_name(st, 3);
  // Only 'pin' is a PIN: the schema admits no third kind.
  u.secret_kind = st.column_text(4) == "pin" ? SecretKind::Pin : SecretKind::Password;
  u.is_owner = st.column_int64(5) != 0;
  if (!st.column_is_null(6)) u.preferred_language = lang_from_text(st.column_text(6));
  u.active = st.column_int64(7) != 0;
  return u;
}

// The username lookup runs in the caller's transaction, so it also sees users created earlier in
// it. Soft-deleted users do not count, which frees their names for reuse.
DbResult<void> create_user(WriteTx& tx, std::string_view user_id, const CheckedNewUser& user, bool is_owner) {
  auto names = one_line_pair(user.display_name_ar, user.display_name_en, "displayName");
  if (!names) return std::unexpected(std::move(names.error()));
  {
    auto st = tx.conn.cached("SELECT 1 FROM users WHERE username = ?1 AND deleted_at IS NULL AND id IS NOT ?2");
    VX_DB_CHECK(st);
    SqliteResult<void> b = st->bind_text(1, user.username);
    // With NULL bound, the last condition becomes "id IS NOT NULL", so no user with an id is
    // exempt from the duplicate check. A plain inequality with NULL would match nothing.
    if (b) b = st->bind_null(2);
    VX_DB_CHECK(b);
    auto row = st->step();
    VX_DB_CHECK(row);
    if (*row) return std::unexpected(DbError::validation("username_taken"));
  }
  return insert_row(tx, "users", user_id,
                    {
                        {"username", user.username},
                        {"display_name_ar", trimmed_or_null(names->ar)},
                        {"display_name_en", trimmed_or_null(names->en)},
                        {"secret_kind", std::string(secret_kind_text(user.secret_kind))},
                        {"secret_hash", user.secret_hash},
                        {"is_owner", std::int64_t{is_owner ? 1 : 0}},
                        {"preferred_language", lang_value(user.preferred_language)},
                        {"active", std::int64_t{1}},
                        {"secret_changed_at", tx.now_ms},
                    });
}

DbResult<std::vector<User>> list_users(Db& db) {
  auto conn = db.lock_reader();
  // Inactive users are included; a caller that needs active ones tests the flag itself, as
  // reset_owner_secret does.
  auto st = conn->prepare("SELECT " + std::string(USER_COLUMNS) +
                          " FROM users WHERE deleted_at IS NULL ORDER BY is_owner DESC, username");
  VX_DB_CHECK(st);
  return collect_users(*st);
}

DbResult<User> user_get(Db& db, std::string_view user_id) {
  auto conn = db.lock_reader();
  auto st = conn->prepare("SELECT " + std::string(USER_COLUMNS) + " FROM users WHERE id = ?1 AND deleted_at IS NULL");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, user_id));
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) return std::unexpected(DbError::not_found());
  return read_user_row(*st);
}

// True when the user is an owner and no other live, active owner exists. With owners A and B both
// active, the count for A is 1 and the answer is false; once B is deactivated the count is 0 and
// the answer is true. An unknown id reads as not an owner through coalesce. The user's own active
// flag plays no part.
DbResult<bool> is_last_owner(Connection& conn, std::string_view user_id) {
  auto st = conn.prepare(
      "SELECT coalesce((SELECT is_owner FROM users WHERE id = ?1), 0), "
      "(SELECT count(*) FROM users WHERE is_owner = 1 AND active = 1 AND deleted_at IS NULL AND id <> ?1)");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, user_id));
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) return false;
  return st->column_int64(0) == 1 && st->column_int64(1) == 0;
}

DbResult<void> update_user(WriteTx& tx, std::string_view user_id, const UserUpdate& update) {
  // Deactivation is the one change here that can cost the clinic an owner, as is_owner is not
  // among the updated columns.
  if (!update.active) {
    auto last = is_last_owner(tx.conn, user_id);
    if (!last) return std::unexpected(last.error());
    if (*last) return std::unexpected(DbError::validation("last_owner"));
  }
  auto names = one_line_pair(update.display_name_ar, update.display_name_en, "displayName");
  if (!names) return std::unexpected(std::move(names.error()));
  // All four columns are written each time, so an absent name or language clears the stored one.
  auto r = update_row(tx, "users", user_id,
                      {
                          {"display_name_ar", trimmed_or_null(names->ar)},
                          {"display_name_en", trimmed_or_null(names->en)},
                          {"preferred_language", lang_value(update.preferred_language)},
                          {"active", std::int64_t{update.active ? 1 : 0}},
                      });
  if (!r) return std::unexpected(r.error());
  return {};
}

// The kind, hash and change time go into one update, so they cannot get out of step. Nothing is
// hashed here: secret_hash must already be a hash.
DbResult<void> set_user_secret(WriteTx& tx, std::string_view user_id, SecretKind kind, std::string_view secret_hash) {
  auto r = update_row(tx, "users", user_id,
                      {
                          {"secret_kind", std::string(secret_kind_text(kind))},
                          {"secret_hash", std::string(secret_hash)},
                          {"secret_changed_at", tx.now_ms},
                      });
  if (!r) return std::unexpected(r.error());
  return {};
}

DbResult<void> delete_user(WriteTx& tx, std::string_view acting_user_id, std::string_view user_id) {
  // Checked before anything is read, so it answers even for an unknown id.
  if (acting_user_id == user_id) return std::unexpected(DbError::validation("cannot_delete_self"));
  auto last = is_last_owner(tx.conn, user_id);
  if (!last) return std::unexpected(last.error());
  if (*last) return std::unexpected(DbError::validation("last_owner"));
  return soft_delete_row(tx, "users", user_id);
}

DbResult<void> set_preferred_language(WriteTx& tx, std::string_view user_id, Lang lang) {
  auto r = update_row(tx, "users", user_id, {{"preferred_language", std::string(lang_text(lang))}});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace vx::db
