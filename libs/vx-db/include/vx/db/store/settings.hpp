#pragma once
// The clinic's organisation-wide settings: fourteen values stored as JSON in
// one org_settings row per key, read leniently over the defaults and validated
// in a fixed order before anything is saved. Thread-safe: reads take the
// handle's reading connection only for the query.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/clinic_time.hpp"
#include "vx/core/dental.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {

enum class Digits { Latn, Arab };
enum class Lang { Ar, En };

std::string_view digits_text(Digits d);
std::string_view lang_text(Lang l);

struct OrgSettings {
  vx::core::ToothNumbering tooth_numbering = vx::core::ToothNumbering::Fdi;
  std::uint8_t week_start = 6;
  std::vector<std::uint8_t> weekend_days{5};
  std::string timezone = "Africa/Cairo";
  std::string currency = "EGP";
  Digits digits = Digits::Latn;
  Lang default_language = Lang::Ar;
  std::uint32_t auto_lock_minutes = 15;
  std::uint32_t slot_minutes = 15;
  std::uint32_t default_duration_min = 30;
  std::uint32_t calendar_start_min = 540;
  std::uint32_t calendar_end_min = 1380;
  bool vat_enabled = false;
  std::uint32_t vat_rate_bp = 1400;

  friend bool operator==(const OrgSettings&, const OrgSettings&) = default;
};

// The row keys in the order rows are written.
inline constexpr std::array<std::string_view, 14> ORG_SETTING_KEYS = {
    "tooth_numbering", "week_start",  "weekend_days",         "timezone",           "currency",
    "digits",          "default_language", "auto_lock_minutes", "slot_minutes",     "default_duration_min",
    "calendar_start_min", "calendar_end_min", "vat_enabled",     "vat_rate_bp"};

OrgSettings org_settings_default();

// The stored JSON value of each key, in ORG_SETTING_KEYS order, written compactly.
std::vector<std::pair<std::string_view, std::string>> org_settings_rows(const OrgSettings& s);

// Reads the live rows over the defaults; values that don't parse are skipped.
DbResult<OrgSettings> load_org_settings(Db& db);

// Applies one stored row to `s` when its key is known and its value parses;
// returns whether it did.
bool apply_org_setting(OrgSettings& s, std::string_view key, std::string_view value);

// Nothing when every rule holds, else Validation with the first failing code.
DbResult<void> validate_org_settings(const OrgSettings& s);

// The clinic's zone, or Africa/Cairo when the settings can't be read or name
// a zone the program doesn't carry. Never fails.
vx::core::TimeZone load_clinic_time_zone(Db& db);

// The clinic's zone from the `timezone` row alone, on a connection the caller
// holds (also inside a write transaction); Africa/Cairo when the row is
// missing, is no JSON string or names a zone the program doesn't carry.
// Never fails.
vx::core::TimeZone clinic_time_zone(Connection& conn);

}  // namespace vx::db
