/*
 * Builds DbError values from errno codes, std::error_code, file-read errors and SQLite errors, and
 * turns a finished error into display text. db_error_from_sqlite separates rule messages, marked
 * by a prefix, from other SQLite errors. db_error_display picks the payload by kind and
 * dereferences it directly, so an error's kind and payload have to agree.
 */
#include "vx/db/store/error.hpp"

#include <cstring>

#include "vx/platform/file_read.hpp"

namespace vx::db {

namespace {
// text() returns a reference, so its empty answer needs an object that outlives the call.
const std::string kEmpty;
constexpr std::string_view kRulePrefix = "vx: ";
}  // namespace

DbError DbError::io(int errno_value) {
  return DbError(IoError{errno_value, std::generic_category().message(errno_value)});
}

DbError DbError::io(const std::error_code& ec) { return DbError(IoError{ec.value(), ec.message()}); }

DbError DbError::io(const vx::platform::FileReadError& e) {
  return DbError(IoError{e.code, vx::platform::file_read_error_text(e)});
}

// sqlite() gives null for an error of another kind, which then counts as "not a missing row".
bool DbError::is_no_row() const {
  const SqliteError* s = sqlite();
  return s != nullptr && s->is_no_row();
}

const std::string& DbError::text() const {
  if (const std::string* s = std::get_if<std::string>(&payload_)) return *s;
  return kEmpty;
}

// A Failure whose message is "vx: name taken" becomes a rule error with the text "name taken". A
// failure without a message, or without the prefix, stays a SQLite error.
DbError db_error_from_sqlite(SqliteError e) {
  if (e.kind == SqliteError::Kind::Failure && e.message && e.message->size() >= kRulePrefix.size() &&
      std::string_view(*e.message).substr(0, kRulePrefix.size()) == kRulePrefix) {
    return DbError::rule(e.message->substr(kRulePrefix.size()));
  }
  return DbError(std::move(e));
}

std::string_view hlc_error_text(HlcError e) {
  return e == HlcError::Invalid ? "invalid HLC string" : "HLC physical time out of range";
}

std::string db_error_display(const DbError& e) {
  switch (e.kind()) {
    case DbErrorKind::Sqlite: return e.sqlite()->describe();
    case DbErrorKind::Rule: return e.text();
    case DbErrorKind::Validation: return "validation failed: " + e.text();
    case DbErrorKind::NotFound: return "not found";
    case DbErrorKind::Forbidden: return "forbidden: " + e.text();
    case DbErrorKind::WrongKey: return "wrong database key or corrupted database";
    case DbErrorKind::KeyMissing: return "database key is missing";
    case DbErrorKind::MigrationFailed: {
      const auto* m = e.migration();
      return "migration_failed from_version=" + std::to_string(m->from_version) +
             " restored=" + (m->restored ? "true" : "false") + ": " + m->message;
    }
    case DbErrorKind::KeyStore: return "key store error: " + e.text();
    case DbErrorKind::Crypto: return std::string(vx::core::crypto_error_text(*e.crypto()));
    case DbErrorKind::Hlc: return std::string(hlc_error_text(*e.hlc()));
    case DbErrorKind::Json: {
      const auto* j = e.json();
      if (j->line == 0) return j->message;
      return j->message + " at line " + std::to_string(j->line) + " column " + std::to_string(j->column);
    }
    case DbErrorKind::Io: return e.io_error()->text;
  }
  return "error";
}

}  // namespace vx::db
