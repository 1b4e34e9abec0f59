/*
 * Turns a command's error into its stable code, its human text and the JSON reply, writing the log
 * line on the way. The code decides the path: "internal" replaces the text with a short reference
 * that also goes into the log, while other codes send their text and log at most the code.
 * Refusals by the database layer then add the field and limit they name, and the error's own
 * details come last.
 */
#include "app/app_error.hpp"

#include <chrono>

#include "vx/diag/log.hpp"

namespace vx::app {

namespace {

// Returned by reference when an error carries no text, so it has to outlive the call.
const std::string kNoText;

// Codes that are ordinary outcomes of using the program, not faults.
bool is_expected_code(std::string_view code) {
  return code == "locked" || code == "owner_only" || code == "not_authenticated" || code == "too_many_attempts";
}

std::string database_code(const vx::db::DbError& e) {
  using vx::db::DbErrorKind;
  switch (e.kind()) {
    case DbErrorKind::Rule: return "rule";
    // A validation error's text is itself the code, so it goes to the interface unchanged.
    case DbErrorKind::Validation: return e.text();
    case DbErrorKind::NotFound: return "not_found";
    case DbErrorKind::Forbidden: return "forbidden";
    // Kinds not listed become "internal", which keeps their text out of the reply.
    default: return "internal";
  }
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::int64_t wall_clock_unix_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace

const std::string& AppError::text() const {
  if (const std::string* s = std::get_if<std::string>(&payload_)) return *s;
  return kNoText;
}

AppError app_error_from_io(const std::error_code& ec) { return AppError::internal(ec.message()); }

std::string app_error_code(const AppError& e) {
  switch (e.kind()) {
    case AppErrorKind::NotAuthenticated: return "not_authenticated";
    case AppErrorKind::Locked: return "locked";
    case AppErrorKind::TooManyAttempts: return "too_many_attempts";
    case AppErrorKind::OwnerOnly: return "owner_only";
    case AppErrorKind::SetupRequired: return "setup_required";
    case AppErrorKind::Unavailable: return "unavailable";
    // The dereference holds because only the constructor taking a DbError sets the Database kind,
    // and it stores that error in the payload.
    case AppErrorKind::Database: return database_code(*e.db_error());
    case AppErrorKind::Internal: return "internal";
    case AppErrorKind::Code: return e.text();
  }
  return "internal";
}

std::string app_error_display(const AppError& e) {
  switch (e.kind()) {
    case AppErrorKind::NotAuthenticated: return "not authenticated";
    case AppErrorKind::Locked: return "session locked";
    case AppErrorKind::TooManyAttempts: return "too many failed attempts";
    case AppErrorKind::OwnerOnly: return "only the owner can do this";
    case AppErrorKind::SetupRequired: return "setup is not complete";
    case AppErrorKind::Unavailable: return "database unavailable: " + e.text();
    case AppErrorKind::Database: {
      // A refusal that names its place (a row of a sheet, in the user's
      // words) has the place as its message.
      const vx::db::DbError& db = *e.db_error();
      if (db.is(vx::db::DbErrorKind::Validation) && !db.place().empty()) return db.place();
      return vx::db::db_error_display(db);
    }
    case AppErrorKind::Internal: return e.text();
    case AppErrorKind::Code: return e.text();
  }
  return e.text();
}

std::string app_error_reference(std::string_view text, std::int64_t unix_ms) {
  std::uint32_t hash = 0x811C9DC5u;
  auto mix = [&hash](std::uint8_t byte) {
    hash ^= byte;
    hash *= 0x01000193u;
  };
  for (char c : text) mix(static_cast<std::uint8_t>(c));
  const auto ms = static_cast<std::uint64_t>(unix_ms < 0 ? 0 : unix_ms);
  // Mixes the time in low byte first by shifting, so the reference does not depend on the
  // machine's byte order.
  for (int i = 0; i < 8; ++i) mix(static_cast<std::uint8_t>(ms >> (8 * i)));
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::uint32_t low = hash & 0xFFFFFFu;
  std::string reference(6, '0');
  // Fills from the right, four bits at a time: for low = 0x01A2B3, i = 0 writes '3' at position 5
  // and i = 5 writes '0' at position 0, giving "01A2B3".
  for (int i = 0; i < 6; ++i) reference[5 - i] = kDigits[(low >> (4 * i)) & 0xF];
  return reference;
}

nlohmann::ordered_json app_error_to_json(AppError e) { return app_error_to_json(std::move(e), wall_clock_unix_ms()); }

nlohmann::ordered_json app_error_to_json(AppError e, std::int64_t unix_ms) {
  const std::string code = app_error_code(e);
  std::string message;
  // Tests the code rather than the kind, so database errors that map to "internal" have their text
  // withheld as well.
  if (code == "internal") {
    message = app_error_reference(app_error_display(e), unix_ms);
    // The log holds the reference in lower case while the reply shows it in upper case: "01A2B3"
    // on the screen is "ref=01a2b3" in the log.
    std::string line = "code=internal ref=" + lower_ascii(message);
    // Without the internal_logged mark the line has the reference alone, since the text may hold
    // the clinic's data.
    if (e.log_text()) line += " " + app_error_display(e);
    vx::diag::log_write(vx::diag::LogLevel::Error, "command", line);
  } else {
    if (!is_expected_code(code)) vx::diag::log_write(vx::diag::LogLevel::Warn, "command", "code=" + lower_ascii(code));
    message = app_error_display(e);
  }
  nlohmann::ordered_json reply;
  reply["code"] = code;
  reply["message"] = std::move(message);
  // A refusal names the member of the input it refuses and the limit a
  // too-long text broke, so that the form marks that field and the words
  // name the limit.
  if (const vx::db::DbError* db = e.db_error(); db && db->is(vx::db::DbErrorKind::Validation)) {
    if (!db->member().empty()) reply["member"] = db->member();
    if (const auto limit = db->limit()) reply["limit"] = *limit;
  }
  // Details are null unless with_details set them, and anything but an object is ignored.
  if (e.details().is_object()) {
    for (const auto& [key, value] : e.details().items()) {
      // Details cannot replace the code or the message, but a "member" or "limit" among them
      // overwrites the one set above.
      if (key != "code" && key != "message") reply[key] = value;
    }
  }
  return reply;
}

}  // namespace vx::app
