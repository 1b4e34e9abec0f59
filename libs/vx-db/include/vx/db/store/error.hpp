#pragma once
// DbError: the one error of the database foundation and every data module.
// Its kinds and display texts reach users through the command surface, so they
// are fixed. Plain value type; safe to copy between threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "vx/core/crypto_error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::platform {
struct FileReadError;
}

namespace vx::db {

enum class HlcError { Invalid, OutOfRange };

struct JsonError {
  std::string message;
  int line = 0;
  int column = 0;
};

struct IoError {
  int code = 0;  // errno value
  std::string text;
};

enum class DbErrorKind {
  Sqlite,
  Rule,
  Validation,
  NotFound,
  Forbidden,
  WrongKey,
  KeyMissing,
  MigrationFailed,
  KeyStore,
  Crypto,
  Hlc,
  Json,
  Io,
};

class DbError {
 public:
  struct Migration {
    std::string message;
    std::int64_t from_version = 0;
    bool restored = false;
  };

  DbError(SqliteError e) : kind_(DbErrorKind::Sqlite), payload_(std::move(e)) {}
  DbError(vx::core::CryptoError e) : kind_(DbErrorKind::Crypto), payload_(e) {}
  DbError(HlcError e) : kind_(DbErrorKind::Hlc), payload_(e) {}
  DbError(JsonError e) : kind_(DbErrorKind::Json), payload_(std::move(e)) {}
  DbError(IoError e) : kind_(DbErrorKind::Io), payload_(std::move(e)) {}

  static DbError rule(std::string text) { return DbError(DbErrorKind::Rule, std::move(text)); }
  // `code` is a fixed snake_case text written into the program.
  static DbError validation(std::string_view code) { return DbError(DbErrorKind::Validation, std::string(code)); }
  // A text refused for being longer than `limit` characters: the refusal
  // carries its limit beside the code, so that the words the user reads name
  // it.
  static DbError too_long(std::string_view code, std::size_t limit) {
    DbError e = validation(code);
    e.limit_ = limit;
    return e;
  }
  // A validation refusal that names the place it refuses in the user's words
  // (a sheet, a row and a column): the place goes out as the message.
  static DbError validation_at(std::string_view code, std::string place) {
    DbError e = validation(code);
    e.place_ = std::move(place);
    return e;
  }
  static DbError forbidden(std::string_view text) { return DbError(DbErrorKind::Forbidden, std::string(text)); }
  static DbError not_found() { return DbError(DbErrorKind::NotFound, std::monostate{}); }
  static DbError wrong_key() { return DbError(DbErrorKind::WrongKey, std::monostate{}); }
  static DbError key_missing() { return DbError(DbErrorKind::KeyMissing, std::monostate{}); }
  static DbError key_store(std::string text) { return DbError(DbErrorKind::KeyStore, std::move(text)); }
  static DbError migration_failed(std::string message, std::int64_t from_version, bool restored) {
    return DbError(DbErrorKind::MigrationFailed, Migration{std::move(message), from_version, restored});
  }
  static DbError io(int errno_value);
  static DbError io(const std::error_code& ec);
  // A file that could not be read whole: its text names the file.
  static DbError io(const vx::platform::FileReadError& e);

  // The same refusal naming the member of the caller's input it refuses (as
  // the command's arguments name it: "nameAr", "phones.0.label"), so that a
  // form can show it under that field.
  DbError with_member(std::string member) && {
    member_ = std::move(member);
    return std::move(*this);
  }

  DbErrorKind kind() const { return kind_; }
  bool is(DbErrorKind k) const { return kind_ == k; }
  // True for a Sqlite error whose sub-case is "no row" from a single-row query.
  bool is_no_row() const;

  // Text payload of Rule, Validation (the code), Forbidden and KeyStore.
  const std::string& text() const;
  // Of a Validation refusal: the member it names (empty when none), the limit
  // a too-long text broke, and the place it names (empty when none).
  const std::string& member() const { return member_; }
  std::optional<std::size_t> limit() const { return limit_; }
  const std::string& place() const { return place_; }
  const SqliteError* sqlite() const { return std::get_if<SqliteError>(&payload_); }
  const Migration* migration() const { return std::get_if<Migration>(&payload_); }
  const vx::core::CryptoError* crypto() const { return std::get_if<vx::core::CryptoError>(&payload_); }
  const HlcError* hlc() const { return std::get_if<HlcError>(&payload_); }
  const JsonError* json() const { return std::get_if<JsonError>(&payload_); }
  const IoError* io_error() const { return std::get_if<IoError>(&payload_); }

 private:
  using Payload = std::variant<std::monostate, std::string, SqliteError, Migration, vx::core::CryptoError,
                               HlcError, JsonError, IoError>;
  DbError(DbErrorKind k, Payload p) : kind_(k), payload_(std::move(p)) {}
  DbErrorKind kind_;
  Payload payload_;
  std::string member_;
  std::optional<std::size_t> limit_;
  std::string place_;
};

// Converts an error of the SQLite layer: a failure whose message starts with the
// exact bytes "vx: " is a Rule carrying the rest; everything else stays Sqlite.
DbError db_error_from_sqlite(SqliteError e);

// The display form of an error, as users see it.
std::string db_error_display(const DbError& e);

// Display text of an HLC failure.
std::string_view hlc_error_text(HlcError e);

template <class T>
using DbResult = std::expected<T, DbError>;

}  // namespace vx::db
