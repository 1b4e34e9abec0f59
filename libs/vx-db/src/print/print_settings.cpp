/*
 * Converts the print settings to and from JSON and keeps them as one organisation setting. Reading
 * is driven by two tables that pair a JSON name with a struct member, while writing lists the
 * members by hand in a fixed order. Saving checks and normalises the footers first. Loading falls
 * back to default settings when nothing usable is stored.
 */
#include "vx/db/print/print_settings.hpp"

#include <nlohmann/json.hpp>

#include "vx/core/strict_json.hpp"
#include "vx/db/clinic/org_settings.hpp"
#include "vx/db/store/trimmed_text.hpp"

namespace vx::db {

namespace {

using nlohmann::json;

// field is a pointer to member, so one loop can fill a different bool of PrintSettings for each
// name.
struct BoolKey {
  const char* name;
  bool PrintSettings::*field;
};

// The names must equal those written by print_settings_to_json. A flag added on one side only
// would be lost between saving and loading.
constexpr BoolKey kBoolKeys[] = {
    {"showLogo", &PrintSettings::show_logo},         {"showName", &PrintSettings::show_name},
    {"showAddress", &PrintSettings::show_address},   {"showPhones", &PrintSettings::show_phones},
    {"showTaxNumber", &PrintSettings::show_tax_number}, {"showFooter", &PrintSettings::show_footer},
    {"thermalLogo", &PrintSettings::thermal_logo},
};

struct FooterKey {
  const char* name;
  std::optional<std::string> PrintSettings::*field;
};

// This table drives the length check and the trimming in print_settings_save_db as well as
// reading, so a footer listed here gets all three.
constexpr FooterKey kFooterKeys[] = {{"footerAr", &PrintSettings::footer_ar}, {"footerEn", &PrintSettings::footer_en}};

}  // namespace

nlohmann::ordered_json print_settings_to_json(const PrintSettings& s) {
  auto footer = [](const std::optional<std::string>& f) { return f ? nlohmann::ordered_json(*f) : nullptr; };
  // ordered_json keeps insertion order, so the assignments below fix the order of the output.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["showLogo"] = s.show_logo;
  j["showName"] = s.show_name;
  j["showAddress"] = s.show_address;
  j["showPhones"] = s.show_phones;
  j["showTaxNumber"] = s.show_tax_number;
  j["showFooter"] = s.show_footer;
  j["footerAr"] = footer(s.footer_ar);
  j["footerEn"] = footer(s.footer_en);
  j["thermalLogo"] = s.thermal_logo;
  return j;
}

std::string print_settings_to_json_text(const PrintSettings& s) {
  // Footers are valid UTF-8 (they came through a JSON reader), so the
  // throwing encoder is never reached; replace keeps it from ever throwing.
  return print_settings_to_json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

// An absent key keeps the struct's default and unknown keys are ignored. A present key of the
// wrong type fails the whole read, with a message such as "invalid type: array, expected struct
// PrintSettings".
std::expected<PrintSettings, std::string> print_settings_from_json(const json& j) {
  if (!j.is_object()) return std::unexpected("invalid type: " + std::string(j.type_name()) + ", expected struct PrintSettings");
  PrintSettings s;
  for (const BoolKey& k : kBoolKeys) {
    auto it = j.find(k.name);
    if (it == j.end()) continue;
    if (!it->is_boolean()) {
      return std::unexpected(std::string("invalid type: ") + it->type_name() + ", expected a boolean for `" + k.name + "`");
    }
    s.*k.field = it->get<bool>();
  }
  for (const FooterKey& k : kFooterKeys) {
    auto it = j.find(k.name);
    // null means no footer and is accepted here, whereas a null flag is refused above.
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) {
      return std::unexpected(std::string("invalid type: ") + it->type_name() + ", expected a string for `" + k.name + "`");
    }
    s.*k.field = it->get<std::string>();
  }
  return s;
}

// Bad JSON and a wrong member type both end as none; the message from print_settings_from_json is
// dropped.
std::optional<PrintSettings> print_settings_from_json_text(std::string_view text) {
  auto j = vx::core::parse_json_refusing_repeats(text, vx::core::RepeatedKeys::RefusedAtTop);
  if (!j) return std::nullopt;
  auto s = print_settings_from_json(*j);
  if (!s) return std::nullopt;
  return *s;
}

DbResult<PrintSettings> load_print_settings(Connection& conn) {
  auto stored = org_setting_get(conn, kPrintSettingsKey);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return PrintSettings{};
  // Stored text that cannot be read gives defaults, not an error.
  return print_settings_from_json_text(**stored).value_or(PrintSettings{});
}

DbResult<void> print_settings_save_db(WriteTx& tx, const PrintSettings& settings) {
  // The limit applies to the text as passed in, before trimming, so surrounding blanks count
  // towards it. Both footers are checked before anything is written.
  for (const FooterKey& k : kFooterKeys) {
    const auto& footer = settings.*k.field;
    if (footer && char_count(*footer) > kMaxPrintFooterChars) return std::unexpected(DbError::too_long("text_too_long", kMaxPrintFooterChars));
  }
  // The caller's settings stay as they were; only the stored copy has its footers trimmed.
  PrintSettings normal = settings;
  for (const FooterKey& k : kFooterKeys) normal.*k.field = trimmed_or_none(settings.*k.field);
  return org_setting_set(tx, kPrintSettingsKey, print_settings_to_json_text(normal));
}

}  // namespace vx::db
