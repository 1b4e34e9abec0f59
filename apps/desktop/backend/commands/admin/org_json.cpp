/*
 * Encodes the clinic's settings and profile as ordered objects whose keys match the ones
 * org_input.cpp reads. Enums are written as their words, and absent profile values as null, so the
 * keys are there in every reply.
 */
#include "commands/admin/org_json.hpp"

#include <string>

#include "app/optional_json.hpp"

namespace vx::app {

using nlohmann::ordered_json;
using optional_json::or_null;

ordered_json org_settings_to_json(const vx::db::OrgSettings& s) {
  ordered_json j = ordered_json::object();
  // Copied into a string, so the JSON owns its text.
  j["toothNumbering"] = std::string(vx::core::tooth_numbering_text(s.tooth_numbering));
  j["weekStart"] = s.week_start;
  // Becomes an array of numbers in the stored order.
  j["weekendDays"] = s.weekend_days;
  j["timezone"] = s.timezone;
  j["currency"] = s.currency;
  j["digits"] = std::string(vx::db::digits_text(s.digits));
  j["defaultLanguage"] = std::string(vx::db::lang_text(s.default_language));
  j["autoLockMinutes"] = s.auto_lock_minutes;
  j["slotMinutes"] = s.slot_minutes;
  j["defaultDurationMin"] = s.default_duration_min;
  j["calendarStartMin"] = s.calendar_start_min;
  j["calendarEndMin"] = s.calendar_end_min;
  j["vatEnabled"] = s.vat_enabled;
  j["vatRateBp"] = s.vat_rate_bp;
  return j;
}

ordered_json org_profile_to_json(const vx::db::OrgProfile& p) {
  ordered_json j = ordered_json::object();
  j["nameAr"] = or_null(p.name_ar);
  j["nameEn"] = or_null(p.name_en);
  j["addressAr"] = or_null(p.address_ar);
  j["addressEn"] = or_null(p.address_en);
  // An array even when there are no phones, which the profile decoder needs, since it refuses a
  // missing or null list.
  j["phones"] = p.phones;
  j["email"] = or_null(p.email);
  j["taxRegistrationNo"] = or_null(p.tax_registration_no);
  j["commercialRegNo"] = or_null(p.commercial_reg_no);
  // Null says the count is not given, which differs from 0.
  j["doctorsCount"] = or_null(p.doctors_count);
  j["chairsCount"] = or_null(p.chairs_count);
  j["branchesCount"] = or_null(p.branches_count);
  return j;
}

}  // namespace vx::app
