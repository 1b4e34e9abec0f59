#pragma once
// AppError: the one error of the command surface. Every failed command ends in
// exactly one of its nine kinds, each with a stable code and a human text, and
// is turned into the reply {code, message} by app_error_to_json. The reply of
// an internal failure carries a reference instead of the text, which never
// leaves the native side. Plain value type; safe to move between threads.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "vx/core/try.hpp"
#include "vx/db/store/error.hpp"

namespace vx::app {

enum class AppErrorKind {
  NotAuthenticated,
  Locked,
  TooManyAttempts,
  OwnerOnly,
  SetupRequired,
  Unavailable,
  Database,
  Internal,
  Code,
};

class AppError {
 public:
  static AppError not_authenticated() { return AppError(AppErrorKind::NotAuthenticated, std::string()); }
  static AppError locked() { return AppError(AppErrorKind::Locked, std::string()); }
  static AppError too_many_attempts() { return AppError(AppErrorKind::TooManyAttempts, std::string()); }
  static AppError owner_only() { return AppError(AppErrorKind::OwnerOnly, std::string()); }
  static AppError setup_required() { return AppError(AppErrorKind::SetupRequired, std::string()); }
  // `keystore_state` is the description of why the store is not open.
  static AppError unavailable(std::string keystore_state) {
    return AppError(AppErrorKind::Unavailable, std::move(keystore_state));
  }
  static AppError internal(std::string text) { return AppError(AppErrorKind::Internal, std::move(text)); }
  // An internal failure told in the program's own words, with nothing of the
  // clinic's data in it: its log line carries the text beside the reference,
  // so a reference on the screen leads to the cause.
  static AppError internal_logged(std::string text) {
    AppError e(AppErrorKind::Internal, std::move(text));
    e.log_text_ = true;
    return e;
  }
  // `code` is a stable snake_case code that also serves as the text.
  static AppError code(std::string code) { return AppError(AppErrorKind::Code, std::move(code)); }

  // The same error whose reply carries the members of `details` (an object)
  // after its code and message: how far a command got before it stopped.
  // They are never logged.
  AppError with_details(nlohmann::ordered_json details) && {
    details_ = std::move(details);
    return std::move(*this);
  }

  // Every error of the database layer passes on as the Database kind.
  AppError(vx::db::DbError e) : kind_(AppErrorKind::Database), payload_(std::move(e)) {}

  AppErrorKind kind() const { return kind_; }
  // The carried text of Unavailable, Internal and Code; empty otherwise.
  const std::string& text() const;
  // The carried database error of the Database kind, else null.
  const vx::db::DbError* db_error() const { return std::get_if<vx::db::DbError>(&payload_); }
  // Whether the log line of this error may carry its text (internal_logged).
  bool log_text() const { return log_text_; }
  // The reply's further members; null when there are none.
  const nlohmann::ordered_json& details() const { return details_; }

 private:
  AppError(AppErrorKind kind, std::string text) : kind_(kind), payload_(std::move(text)) {}
  AppErrorKind kind_;
  std::variant<std::string, vx::db::DbError> payload_;
  bool log_text_ = false;
  nlohmann::ordered_json details_;
};

// An internal error carrying an operating-system error's text.
AppError app_error_from_io(const std::error_code& ec);

// Returns the error's stable code ("locked", "internal", a validation code, ...).
std::string app_error_code(const AppError& e);

// Returns the error's human text.
std::string app_error_display(const AppError& e);

// Returns the six upper-case hexadecimal digits that stand for an internal
// failure of `text` at `unix_ms`: the low 24 bits of FNV-1a over the text's
// bytes and then the eight little-endian bytes of the millisecond count.
std::string app_error_reference(std::string_view text, std::int64_t unix_ms);

// Returns the reply {code, message} of a failed command, with `member` and
// `limit` when a refusal names them, and writes its one log line (none for the
// expected codes). Reads the wall clock for the reference.
nlohmann::ordered_json app_error_to_json(AppError e);

// As above with the wall clock's reading given, in Unix milliseconds.
nlohmann::ordered_json app_error_to_json(AppError e, std::int64_t unix_ms);

}  // namespace vx::app

// A failure of the libraries passed on as the command's error (vx/core/try.hpp).
#define VX_APP_TRY(...) VX_TRY_AS(::vx::app::AppError, __VA_ARGS__)
#define VX_APP_CHECK(result) VX_CHECK_AS(::vx::app::AppError, result)
