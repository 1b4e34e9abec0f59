/*
 * Converts organisation settings to and from JSON and stores them as one key and value row per
 * setting. save_org_settings validates the whole set, splits it into rows and passes each to
 * org_setting_set, which updates or inserts under an id computed from the organisation and the
 * key. org_setting_get reads a single live value back by key.
 */
#include "vx/db/modules/org_settings.hpp"

#include <nlohmann/json.hpp>

#include "json_input.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/rows.hpp"

namespace vx::db {

namespace {

DbError sqlite_err(SqliteError e) { return db_error_from_sqlite(std::move(e)); }

DbResult<bool> row_exists(Connection& conn, const std::string& id) {
  auto st = conn.cached("SELECT 1 FROM org_settings WHERE id = ?1");
  if (!st) return std::unexpected(sqlite_err(st.error()));
  if (auto b = st->bind_text(1, id); !b) return std::unexpected(sqlite_err(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(sqlite_err(row.error()));
  return *row;
}

}  // namespace

// The key names must stay the same as those org_settings_from_json looks up, or settings written
// here could not be read back.
nlohmann::ordered_json org_settings_to_json(const OrgSettings& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["toothNumbering"] = std::string(vx::core::tooth_numbering_text(s.tooth_numbering));
  j["weekStart"] = s.week_start;
  j["weekendDays"] = s.weekend_days;
  j["timezone"] = s.timezone;
  j["currency"] = s.currency;
  j["digits"] = std::string(digits_text(s.digits));
  j["defaultLanguage"] = std::string(lang_text(s.default_language));
  j["autoLockMinutes"] = s.auto_lock_minutes;
  j["slotMinutes"] = s.slot_minutes;
  j["defaultDurationMin"] = s.default_duration_min;
  j["calendarStartMin"] = s.calendar_start_min;
  j["calendarEndMin"] = s.calendar_end_min;
  j["vatEnabled"] = s.vat_enabled;
  j["vatRateBp"] = s.vat_rate_bp;
  return j;
}

// Every key is required except vatEnabled and vatRateBp. A missing key, a wrong type or an unknown
// word for an enum rejects the whole object, so no half-read settings are returned. Whether the
// values make sense together is left to validate_org_settings, which this function does not call.
std::optional<OrgSettings> org_settings_from_json(const nlohmann::json& j) {
  using namespace json_input;
  if (!j.is_object()) return std::nullopt;
  OrgSettings s;
  std::string tooth, digits, lang;
  if (!read_text(j, "toothNumbering", tooth) || !read_unsigned(j, "weekStart", s.week_start) ||
      !read_text(j, "timezone", s.timezone) || !read_text(j, "currency", s.currency) ||
      !read_text(j, "digits", digits) || !read_text(j, "defaultLanguage", lang) ||
      !read_unsigned(j, "autoLockMinutes", s.auto_lock_minutes) || !read_unsigned(j, "slotMinutes", s.slot_minutes) ||
      !read_unsigned(j, "defaultDurationMin", s.default_duration_min) ||
      !read_unsigned(j, "calendarStartMin", s.calendar_start_min) ||
      !read_unsigned(j, "calendarEndMin", s.calendar_end_min))
    return std::nullopt;
  auto numbering = vx::core::tooth_numbering_from_text(tooth);
  if (!numbering) return std::nullopt;
  s.tooth_numbering = *numbering;
  if (digits == "latn") s.digits = Digits::Latn;
  else if (digits == "arab") s.digits = Digits::Arab;
  else return std::nullopt;
  if (lang == "ar") s.default_language = Lang::Ar;
  else if (lang == "en") s.default_language = Lang::En;
  else return std::nullopt;

  auto days = j.find("weekendDays");
  if (days == j.end() || !days->is_array()) return std::nullopt;
  // Clears whatever days a new OrgSettings starts with; otherwise the days read below would be
  // added to them.
  s.weekend_days.clear();
  for (const auto& e : *days) {
    std::uint64_t d = 0;
    // The limit of 255 matches the cast to one byte below, where 256 would otherwise turn into 0.
    if (!read_unsigned_value(e, 255, d)) return std::nullopt;
    s.weekend_days.push_back(static_cast<std::uint8_t>(d));
  }
  // An absent key falls back to false, but a key that is present must hold a readable value; a bad
  // one is refused and not replaced by the fallback. vatRateBp below works the same way, with 1400
  // as its fallback.
  if (j.contains("vatEnabled")) {
    if (!read_bool(j, "vatEnabled", s.vat_enabled)) return std::nullopt;
  } else {
    s.vat_enabled = false;
  }
  if (j.contains("vatRateBp")) {
    if (!read_unsigned(j, "vatRateBp", s.vat_rate_bp)) return std::nullopt;
  } else {
    s.vat_rate_bp = 1400;
  }
  return s;
}

// Writes one setting, with nullopt stored as NULL. The same organisation and key always give the
// same row id, so repeated calls change one row and do not pile up new ones.
DbResult<void> org_setting_set(WriteTx& tx, std::string_view key, std::optional<std::string> value) {
  auto org = vx::core::parse_uuid(tx.org_id);
  if (!org) return std::unexpected(DbError::not_found());
  const std::string id = vx::core::uuid_to_text(vx::core::setting_row_id(*org, key));
  // A soft-deleted row is found here too: the update below then refuses it
  // with not_found instead of inserting a second row under the same id.
  auto exists = row_exists(tx.conn, id);
  if (!exists) return std::unexpected(exists.error());
  SqlValue stored = value ? SqlValue(std::move(*value)) : SqlValue(std::monostate{});
  if (*exists) {
    auto r = update_row(tx, "org_settings", id, {{"value", std::move(stored)}});
    if (!r) return std::unexpected(r.error());
    return {};
  }
  // Reached only when no row has this id, neither live nor soft-deleted.
  return insert_row(tx, "org_settings", id, {{"key", std::string(key)}, {"value", std::move(stored)}});
}

// A missing row, a soft-deleted one and a stored NULL all read as nullopt, so a caller cannot tell
// a cleared setting from one never set. An empty text is still returned as a value.
DbResult<std::optional<std::string>> org_setting_get(Connection& conn, std::string_view key) {
  auto st = conn.cached("SELECT value FROM org_settings WHERE key = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(sqlite_err(st.error()));
  if (auto b = st->bind_text(1, key); !b) return std::unexpected(sqlite_err(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(sqlite_err(row.error()));
  if (!*row || st->column_is_null(0)) return std::optional<std::string>();
  return std::optional<std::string>(st->column_text(0));
}

DbResult<void> save_org_settings(WriteTx& tx, const OrgSettings& settings) {
  // Runs before the first write, so invalid settings leave every row as it was.
  if (auto r = validate_org_settings(settings); !r) return r;
  for (auto& [key, value] : org_settings_rows(settings)) {
    // Stops at the first failure without undoing the rows already written; that is up to whoever
    // owns the transaction.
    if (auto r = org_setting_set(tx, key, std::move(value)); !r) return r;
  }
  return {};
}

}  // namespace vx::db
