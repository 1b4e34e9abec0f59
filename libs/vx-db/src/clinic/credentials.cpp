#include "vx/db/clinic/credentials.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "vx/core/digits.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/core/secret_hash.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

// Two lower-case words joined by a hyphen, twelve characters: what a real
// secret might look like, so its verification costs what a real one does.
constexpr std::string_view kDummySecret = "quiet-harbor";

struct DummyHash {
  std::once_flag once;
  std::string text;
  std::atomic<bool> built{false};
};

DummyHash& dummy_hash() {
  static DummyHash d;
  return d;
}

// Built once; a failed hashing leaves the empty text, against which every
// verification fails at once.
const std::string& dummy_hash_text() {
  DummyHash& d = dummy_hash();
  std::call_once(d.once, [&d] {
    auto h = vx::core::hash_secret(kDummySecret);
    if (h) d.text = std::move(*h);
    d.built.store(true);
  });
  return d.text;
}

std::size_t scalar_count(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto len = static_cast<std::int32_t>(text.size());
  std::size_t n = 0;
  for (std::int32_t i = 0; i < len; ++n) {
    UChar32 c;
    U8_NEXT(p, i, len, c);
  }
  return n;
}

void append_utf8(std::string& out, UChar32 c) {
  std::uint8_t buf[U8_MAX_LENGTH];
  std::int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, U8_MAX_LENGTH, c, error);
  if (!error) out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// The full lower-case mapping of one character on its own, so that no
// neighbouring character changes the result (as the final-sigma rule would).
void append_lower(std::string& out, UChar32 c) {
  UChar src[2];
  std::int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, c);
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t dst_len = u_strToLower(dst, 8, src, src_len, "", &status);
  if (U_FAILURE(status) || dst_len > 8) {
    append_utf8(out, c);
    return;
  }
  for (std::int32_t i = 0; i < dst_len;) {
    UChar32 m;
    U16_NEXT(dst, i, dst_len, m);
    append_utf8(out, m);
  }
}

// A PIN is stored in Western digits; the same digits typed on an Arabic or
// Persian keyboard layout are the same PIN. A password is taken as typed.
std::string secret_as_stored(SecretKind kind, std::string_view typed) {
  return kind == SecretKind::Pin ? vx::core::to_western_digits(typed) : std::string(typed);
}

bool username_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'; }

bool valid_username(std::string_view name) {
  const std::size_t n = scalar_count(name);
  if (n < USERNAME_MIN_CHARS || n > USERNAME_MAX_CHARS) return false;
  for (char c : name)
    if (!username_char(c)) return false;
  return true;
}

}  // namespace

std::string normalize_username(std::string_view typed) {
  std::string_view trimmed = trim_white_space(typed);
  const auto* p = reinterpret_cast<const std::uint8_t*>(trimmed.data());
  const auto len = static_cast<std::int32_t>(trimmed.size());
  std::string out;
  out.reserve(trimmed.size());
  for (std::int32_t i = 0; i < len;) {
    UChar32 c;
    U8_NEXT(p, i, len, c);
    // A malformed sequence becomes U+FFFD: it can never pass the rule, and no
    // stored name holds one.
    if (c < 0) c = 0xFFFD;
    append_lower(out, c);
  }
  return out;
}

DbResult<void> validate_secret(SecretKind kind, std::string_view secret) {
  if (kind == SecretKind::Pin) {
    bool ok = secret.size() >= PIN_MIN_DIGITS && secret.size() <= PIN_MAX_DIGITS;
    for (char c : secret) ok = ok && c >= '0' && c <= '9';
    if (!ok) return std::unexpected(DbError::validation("invalid_pin"));
    return {};
  }
  const std::size_t n = scalar_count(secret);
  if (n < PASSWORD_MIN_CHARS || n > PASSWORD_MAX_CHARS) return std::unexpected(DbError::validation("invalid_password"));
  return {};
}

DbResult<CheckedNewUser> validate_new_credentials(NewUser user) {
  struct Wipe {
    std::string& s;
    ~Wipe() {
      vx::core::secure_zero(s.data(), s.size());
      s.clear();
    }
  } wipe{user.secret};

  std::string username = normalize_username(user.username);
  if (!valid_username(username)) return std::unexpected(DbError::validation("invalid_username"));
  // Checked here, before the costly hash; trimmed when stored.
  if (auto names = one_line_pair(user.display_name_ar, user.display_name_en, "displayName"); !names)
    return std::unexpected(std::move(names.error()));
  if (auto r = validate_secret(user.secret_kind, user.secret); !r) return std::unexpected(r.error());
  auto hash = vx::core::hash_secret(user.secret);
  if (!hash) return std::unexpected(DbError(hash.error()));
  return CheckedNewUser{std::move(username),  std::move(user.display_name_ar), std::move(user.display_name_en),
                        user.secret_kind,     std::move(*hash),                user.preferred_language};
}

DbResult<User> verify_login(Db& db, std::string_view typed_username, std::string_view typed_secret) {
  const std::string username = normalize_username(typed_username);
  std::optional<User> user;
  std::string stored_hash;
  {
    auto conn = db.lock_reader();
    // Ordered so that a name shared by several live rows always resolves to
    // the same user: the oldest, then the smallest id.
    auto st = conn->prepare("SELECT " + std::string(USER_COLUMNS) +
                            ", secret_hash FROM users WHERE username = ?1 AND deleted_at IS NULL "
                            "ORDER BY created_at, id LIMIT 1");
    VX_DB_CHECK(st);
    VX_DB_TRY(st->bind_text(1, username));
    auto row = st->step();
    VX_DB_CHECK(row);
    if (*row) {
      auto u = read_user_row(*st);
      if (!u) return std::unexpected(u.error());
      if (st->column_is_null(8))
        return std::unexpected(DbError(SqliteError{SqliteError::Kind::ColumnType, 0, 0, "secret hash is NULL"}));
      stored_hash = st->column_text(8);
      user = std::move(*u);
    }
  }
  const DbError bad = DbError::validation("bad_credentials");
  if (!user) {
    // An unknown name costs one verification, like a known one.
    (void)vx::core::verify_secret(typed_secret, dummy_hash_text());
    return std::unexpected(bad);
  }
  if (!user->active) return std::unexpected(bad);
  std::string secret = secret_as_stored(user->secret_kind, typed_secret);
  const bool matches = vx::core::verify_secret(secret, stored_hash);
  vx::core::secure_zero(secret.data(), secret.size());
  if (!matches) return std::unexpected(bad);
  return std::move(*user);
}

DbResult<bool> verify_user_secret(Db& db, std::string_view user_id, std::string_view typed_secret) {
  std::optional<std::string> stored_hash;
  SecretKind kind = SecretKind::Password;
  {
    auto conn = db.lock_reader();
    auto st = conn->prepare(
        "SELECT secret_hash, secret_kind FROM users WHERE id = ?1 AND deleted_at IS NULL AND active = 1");
    VX_DB_CHECK(st);
    VX_DB_TRY(st->bind_text(1, user_id));
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row) return false;
    // A row without its hash cannot be checked: that is a broken row, not a
    // wrong secret, so it must not count as a failed attempt.
    if (st->column_is_null(0))
      return std::unexpected(DbError(SqliteError{SqliteError::Kind::ColumnType, 0, 0, "secret hash is NULL"}));
    stored_hash = st->column_text(0);
    kind = secret_kind_from_text(st->column_text(1)).value_or(SecretKind::Password);
  }
  std::string secret = secret_as_stored(kind, typed_secret);
  const bool matches = vx::core::verify_secret(secret, *stored_hash);
  vx::core::secure_zero(secret.data(), secret.size());
  return matches;
}

std::optional<std::string> dummy_hash_snapshot() {
  DummyHash& d = dummy_hash();
  if (!d.built.load()) return std::nullopt;
  return d.text;
}

}  // namespace vx::db
