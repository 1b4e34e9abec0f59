/*
 * Decodes the clinic's settings and profile, each into a fresh record filled member by member. The
 * first member that does not fit ends the decoding with none, so a caller never sees a half-filled
 * record. Numbers are checked for type and width only; how they relate to each other, such as the
 * calendar's start and end, is not looked at here.
 */
#include "commands/admin/org_input.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "commands/shared/value_read.hpp"

namespace vx::app {

using namespace value_read;

std::optional<vx::db::OrgSettings> org_settings_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  vx::db::OrgSettings s;
  // These three choices arrive as words and are held here until they are mapped to their enums
  // below.
  std::string tooth, digits, language;
  // The chain stops at the first member that fails. The width comes from the reader's type:
  // weekStart may be 255 but not 256, while the minute values may use 32 bits.
  if (!required_member(j, "toothNumbering", tooth, text) ||
      !required_member(j, "weekStart", s.week_start, whole<std::uint8_t>) ||
      !required_member(j, "timezone", s.timezone, text) || !required_member(j, "currency", s.currency, text) ||
      !required_member(j, "digits", digits, text) || !required_member(j, "defaultLanguage", language, text) ||
      !required_member(j, "autoLockMinutes", s.auto_lock_minutes, whole<std::uint32_t>) ||
      !required_member(j, "slotMinutes", s.slot_minutes, whole<std::uint32_t>) ||
      !required_member(j, "defaultDurationMin", s.default_duration_min, whole<std::uint32_t>) ||
      !required_member(j, "calendarStartMin", s.calendar_start_min, whole<std::uint32_t>) ||
      !required_member(j, "calendarEndMin", s.calendar_end_min, whole<std::uint32_t>))
    return std::nullopt;
  auto numbering = vx::core::tooth_numbering_from_text(tooth);
  if (!numbering) return std::nullopt;
  s.tooth_numbering = *numbering;
  // The words are matched exactly, so "Latn" with a capital refuses the whole record.
  if (digits == "latn") s.digits = vx::db::Digits::Latn;
  else if (digits == "arab") s.digits = vx::db::Digits::Arab;
  else return std::nullopt;
  if (language == "ar") s.default_language = vx::db::Lang::Ar;
  else if (language == "en") s.default_language = vx::db::Lang::En;
  else return std::nullopt;

  auto days = j.find("weekendDays");
  if (days == j.end() || !days->is_array()) return std::nullopt;
  // Drops any days the record starts with, so the result is exactly the list sent; an empty array
  // means no weekend days.
  s.weekend_days.clear();
  for (const auto& e : *days) {
    std::uint8_t d = 0;
    // One bad element refuses the record. Order and repeats are kept: [5, 5] gives two entries.
    if (!whole(e, d)) return std::nullopt;
    s.weekend_days.push_back(d);
  }
  // A key that is present must hold a boolean; an explicit null counts as present and does not get
  // the default.
  if (j.contains("vatEnabled")) {
    if (!required_member(j, "vatEnabled", s.vat_enabled, boolean)) return std::nullopt;
  } else {
    s.vat_enabled = false;
  }
  if (j.contains("vatRateBp")) {
    if (!required_member(j, "vatRateBp", s.vat_rate_bp, whole<std::uint32_t>)) return std::nullopt;
  } else {
    // Set here, so the value for a missing key does not depend on how OrgSettings is initialised.
    s.vat_rate_bp = 1400;
  }
  return s;
}

std::optional<vx::db::OrgProfile> org_profile_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  vx::db::OrgProfile p;
  auto phones = j.find("phones");
  // The list is the one member the profile cannot do without, though it may be empty.
  if (phones == j.end() || !phones->is_array()) return std::nullopt;
  for (const auto& e : *phones) {
    std::string phone;
    if (!text(e, phone)) return std::nullopt;
    p.phones.push_back(std::move(phone));
  }
  // These may be left out, but a present value of the wrong type still refuses the whole profile.
  if (!optional_member(j, "nameAr", p.name_ar, text) || !optional_member(j, "nameEn", p.name_en, text) ||
      !optional_member(j, "addressAr", p.address_ar, text) || !optional_member(j, "addressEn", p.address_en, text) ||
      !optional_member(j, "email", p.email, text) ||
      !optional_member(j, "taxRegistrationNo", p.tax_registration_no, text) ||
      !optional_member(j, "commercialRegNo", p.commercial_reg_no, text) ||
      !optional_member(j, "doctorsCount", p.doctors_count, whole<std::uint32_t>) ||
      !optional_member(j, "chairsCount", p.chairs_count, whole<std::uint32_t>) ||
      !optional_member(j, "branchesCount", p.branches_count, whole<std::uint32_t>))
    return std::nullopt;
  return p;
}

}  // namespace vx::app
