/*
 * Converts organisation settings to rows of key and JSON text and back, checks their limits, and
 * finds the clinic's time zone. Reading and checking are separate steps: apply_org_setting looks
 * at the JSON type and little more, while validate_org_settings holds the real limits, and
 * load_org_settings does not call it. Loading lays the stored rows over the defaults, so an
 * absent, unknown or malformed setting leaves the default in place. The time zone functions report
 * no error: when they find no usable zone they give Africa/Cairo, or UTC if that lookup fails too.
 */
#include "vx/db/store/settings.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

// One JSON value with only JSON whitespace around it; none otherwise.
std::optional<nlohmann::json> parse_value(std::string_view text) {
  // The last argument turns exceptions off, so bad text comes back as a discarded value instead of
  // a throw.
  auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// A JSON integer within [0, max]. The parser reads 7.0 and 7e0 as floats and
// -1 as a signed number, so fractions, exponents and signs are refused here.
template <class T>
bool set_unsigned(T& field, const nlohmann::json& j, std::uint64_t max) {
  if (!j.is_number_unsigned()) return false;
  auto v = j.get<std::uint64_t>();
  // Must come before the cast: with a max of 255 and an 8-bit field, 256 would otherwise be stored
  // as 0. The caller's max has to fit the field's type.
  if (v > max) return false;
  field = static_cast<T>(v);
  return true;
}

// Plain ASCII ranges, so the answer does not depend on the locale. A name such as Etc/GMT+2
// passes; whether the zone exists is not asked here.
bool allowed_zone_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
         c == '+' || c == '-';
}

}  // namespace

// These texts end up in stored rows and must stay the same as those apply_org_setting compares
// with, or a saved setting would not load again.
std::string_view digits_text(Digits d) { return d == Digits::Arab ? "arab" : "latn"; }
std::string_view lang_text(Lang l) { return l == Lang::En ? "en" : "ar"; }

OrgSettings org_settings_default() { return OrgSettings{}; }

// The keys and JSON types written here must match what apply_org_setting accepts. Nothing is
// validated on the way.
std::vector<std::pair<std::string_view, std::string>> org_settings_rows(const OrgSettings& s) {
  auto str = [](std::string_view v) { return nlohmann::json(std::string(v)).dump(); };
  // Days 5 and 6 give [5,6], and an empty list gives [], which reads back as an empty list.
  std::string weekend = "[";
  for (std::size_t i = 0; i < s.weekend_days.size(); ++i) {
    if (i) weekend += ',';
    weekend += std::to_string(s.weekend_days[i]);
  }
  weekend += ']';
  // The time zone and currency are free strings, and dump throws by default on invalid UTF-8. The
  // replace handler puts a replacement character there instead.
  return {
      {"tooth_numbering", str(vx::core::tooth_numbering_text(s.tooth_numbering))},
      {"week_start", std::to_string(s.week_start)},
      {"weekend_days", weekend},
      {"timezone", nlohmann::json(s.timezone).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)},
      {"currency", nlohmann::json(s.currency).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)},
      {"digits", str(digits_text(s.digits))},
      {"default_language", str(lang_text(s.default_language))},
      {"auto_lock_minutes", std::to_string(s.auto_lock_minutes)},
      {"slot_minutes", std::to_string(s.slot_minutes)},
      {"default_duration_min", std::to_string(s.default_duration_min)},
      {"calendar_start_min", std::to_string(s.calendar_start_min)},
      {"calendar_end_min", std::to_string(s.calendar_end_min)},
      {"vat_enabled", s.vat_enabled ? "true" : "false"},
      {"vat_rate_bp", std::to_string(s.vat_rate_bp)},
  };
}

// Gives true only for a known key with a value of the right kind. When it gives false, s is
// unchanged.
bool apply_org_setting(OrgSettings& s, std::string_view key, std::string_view value) {
  auto parsed = parse_value(value);
  if (!parsed) return false;
  const nlohmann::json& j = *parsed;
  constexpr std::uint64_t u32 = std::numeric_limits<std::uint32_t>::max();
  if (key == "tooth_numbering") {
    if (!j.is_string()) return false;
    auto n = vx::core::tooth_numbering_from_text(j.get<std::string>());
    if (!n) return false;
    s.tooth_numbering = *n;
    return true;
  }
  // 255 only keeps the value within the field: 200 is taken here and refused later by
  // validate_org_settings.
  if (key == "week_start") return set_unsigned(s.week_start, j, 255);
  if (key == "weekend_days") {
    if (!j.is_array()) return false;
    // Collected aside first, so that a bad element, as in [5,"x"], leaves the earlier list whole.
    std::vector<std::uint8_t> days;
    for (const auto& e : j) {
      std::uint8_t d = 0;
      if (!set_unsigned(d, e, 255)) return false;
      days.push_back(d);
    }
    s.weekend_days = std::move(days);
    return true;
  }
  // Takes any JSON string, an empty one too; length and characters are left to
  // validate_org_settings.
  auto set_string = [&](std::string& field) {
    if (!j.is_string()) return false;
    field = j.get<std::string>();
    return true;
  };
  if (key == "timezone") return set_string(s.timezone);
  if (key == "currency") return set_string(s.currency);
  if (key == "digits") {
    if (!j.is_string()) return false;
    const auto& t = j.get_ref<const std::string&>();
    if (t == "latn") s.digits = Digits::Latn;
    else if (t == "arab") s.digits = Digits::Arab;
    else return false;
    return true;
  }
  if (key == "default_language") {
    if (!j.is_string()) return false;
    const auto& t = j.get_ref<const std::string&>();
    if (t == "ar") s.default_language = Lang::Ar;
    else if (t == "en") s.default_language = Lang::En;
    else return false;
    return true;
  }
  if (key == "auto_lock_minutes") return set_unsigned(s.auto_lock_minutes, j, u32);
  if (key == "slot_minutes") return set_unsigned(s.slot_minutes, j, u32);
  if (key == "default_duration_min") return set_unsigned(s.default_duration_min, j, u32);
  if (key == "calendar_start_min") return set_unsigned(s.calendar_start_min, j, u32);
  if (key == "calendar_end_min") return set_unsigned(s.calendar_end_min, j, u32);
  if (key == "vat_enabled") {
    if (!j.is_boolean()) return false;
    s.vat_enabled = j.get<bool>();
    return true;
  }
  if (key == "vat_rate_bp") return set_unsigned(s.vat_rate_bp, j, u32);
  return false;
}

DbResult<OrgSettings> load_org_settings(Db& db) {
  std::vector<std::pair<std::string, std::string>> rows;
  {
    // The rows are copied out within this block, so the statement and the reader are let go before
    // any JSON is parsed.
    auto conn = db.lock_reader();
    auto st = conn->prepare("SELECT key, value FROM org_settings WHERE deleted_at IS NULL AND value IS NOT NULL");
    if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
    for (;;) {
      auto row = st->step();
      if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
      if (!*row) break;
      // A value that is not text fails the whole load, while text that is not usable JSON merely
      // leaves its default.
      if (st->column_storage(0) != StorageClass::Text || st->column_storage(1) != StorageClass::Text)
        return std::unexpected(DbError(SqliteError{SqliteError::Kind::ColumnType, 0, 0, {}}));
      // Texts that are not UTF-8 fail the load, like values of another class.
      auto key = read_sql_value(*st, 0);
      if (!key) return std::unexpected(key.error());
      auto value = read_sql_value(*st, 1);
      if (!value) return std::unexpected(value.error());
      rows.emplace_back(std::get<std::string>(std::move(*key)), std::get<std::string>(std::move(*value)));
    }
  }
  OrgSettings s = org_settings_default();
  // The result is dropped on purpose: a row that cannot be applied must not stop the others from
  // loading.
  for (const auto& [key, value] : rows) apply_org_setting(s, key, value);
  return s;
}

// Stops at the first broken rule and gives its code, so a caller learns of one problem at a time.
DbResult<void> validate_org_settings(const OrgSettings& s) {
  auto fail = [](std::string_view code) -> DbResult<void> { return std::unexpected(DbError::validation(code)); };
  if (s.week_start < 1 || s.week_start > 7) return fail("invalid_week_start");
  for (std::uint8_t d : s.weekend_days)
    if (d < 1 || d > 7) return fail("invalid_weekend");
  // With at most six entries the list cannot name all seven days. An empty list passes.
  if (s.weekend_days.size() > 6) return fail("invalid_weekend");
  if (s.timezone.empty() || s.timezone.size() > 64) return fail("invalid_timezone");
  for (char c : s.timezone)
    if (!allowed_zone_char(c)) return fail("invalid_timezone");
  if (s.currency != "EGP") return fail("invalid_currency");
  if (s.auto_lock_minutes < 1 || s.auto_lock_minutes > 240) return fail("invalid_auto_lock");
  switch (s.slot_minutes) {
    case 5: case 10: case 15: case 20: case 30: case 60: break;
    default: return fail("invalid_slot");
  }
  if (s.default_duration_min < 5 || s.default_duration_min > 480) return fail("invalid_duration");
  // Minutes counted from midnight: 540 to 1020 is 09:00 to 17:00, and an end of 1440 is the close
  // of the day. The start needs no upper limit of its own, being below the end.
  if (s.calendar_start_min >= s.calendar_end_min || s.calendar_end_min > 1440) return fail("invalid_calendar_hours");
  // A zero rate is refused only while VAT is on, but a rate above 10000 is refused either way.
  if (s.vat_rate_bp > 10000 || (s.vat_enabled && s.vat_rate_bp == 0)) return fail("invalid_vat_rate");
  return {};
}

namespace {

vx::core::TimeZone fallback_zone() {
  auto cairo = vx::core::find_time_zone("Africa/Cairo");
  return cairo ? *cairo : vx::core::TimeZone::utc();
}

}  // namespace

// Loads every setting, so a row of another key that fails the load also leads to the fallback
// zone. Without a timezone row, the default in OrgSettings is looked up.
vx::core::TimeZone load_clinic_time_zone(Db& db) {
  if (auto s = load_org_settings(db)) {
    if (auto zone = vx::core::find_time_zone(s->timezone)) return *zone;
  }
  return fallback_zone();
}

// Reads just the timezone row over the connection the caller already holds, without taking a
// reader from Db. Unlike load_clinic_time_zone, a missing row goes straight to the fallback zone.
vx::core::TimeZone clinic_time_zone(Connection& conn) {
  auto st = conn.prepare("SELECT value FROM org_settings WHERE key = 'timezone' AND deleted_at IS NULL");
  if (!st) return fallback_zone();
  auto row = st->step();
  // The order matters: the column may be looked at only once the step has succeeded and given a
  // row.
  if (!row || !*row || st->column_storage(0) != StorageClass::Text) return fallback_zone();
  auto value = parse_value(st->column_text(0));
  // get_ref below throws on a value that is not a string, so the type is tested first.
  if (!value || !value->is_string()) return fallback_zone();
  auto zone = vx::core::find_time_zone(value->get_ref<const std::string&>());
  return zone ? *zone : fallback_zone();
}

}  // namespace vx::db
