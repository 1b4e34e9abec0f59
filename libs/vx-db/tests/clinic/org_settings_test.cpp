/*
 * Checks the clinic settings, which are kept as one row per key with the value as JSON text. A
 * save first tests the settings against the rules in a fixed order and then writes the rows whose
 * value has changed. Loading goes the other way and puts the default in place of a value it cannot
 * use. The tests save through the owner transaction of the fixture and look at the raw rows, the
 * audit log and the row stamps.
 */
#include "vx/db/clinic/org_settings.hpp"

#include <gtest/gtest.h>

#include "clinic_fixture.hpp"

namespace vx::db {
namespace {

using testing::outcome;

class OrgSettingsTest : public testing::ClinicFixture {
 protected:
  DbResult<void> save(const OrgSettings& s) {
    return as_owner([&](WriteTx& tx) { return save_org_settings(tx, s); });
  }
  // Returns the JSON text undecoded, so a text value still has its quotes: digits comes back as
  // "latn" with the quote marks.
  std::string stored(const std::string& key) {
    return q("SELECT value FROM org_settings WHERE key = '" + key + "'");
  }
};

// The first broken rule decides the code: week start 8 together with currency USD gives
// invalid_week_start. The time zone cases cover length and characters, and 64 plus signs pass, so
// the zone need not exist. The upper limit of the VAT rate also holds while VAT is off, but a rate
// of 0 is refused only while it is on.
TEST_F(OrgSettingsTest, RulesAreCheckedInOrderBeforeAnythingIsWritten) {
  using Spoil = void (*)(OrgSettings&);
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    Spoil spoil;
    const char* code;
  } cases[] = {
      {"week start 0", [](OrgSettings& s) { s.week_start = 0; }, "invalid_week_start"},
      {"week start 8", [](OrgSettings& s) { s.week_start = 8; }, "invalid_week_start"},
      {"week start before currency", [](OrgSettings& s) { s.week_start = 8; s.currency = "USD"; }, "invalid_week_start"},
      {"seven weekend days", [](OrgSettings& s) { s.weekend_days = {1, 2, 3, 4, 5, 6, 7}; }, "invalid_weekend"},
      {"weekend day 0", [](OrgSettings& s) { s.weekend_days = {0}; }, "invalid_weekend"},
      {"weekend day 8", [](OrgSettings& s) { s.weekend_days = {5, 8}; }, "invalid_weekend"},
      {"empty zone", [](OrgSettings& s) { s.timezone = ""; }, "invalid_timezone"},
      {"65-character zone", [](OrgSettings& s) { s.timezone = std::string(65, 'a'); }, "invalid_timezone"},
      {"zone with a space", [](OrgSettings& s) { s.timezone = "Africa/Cai ro"; }, "invalid_timezone"},
      {"zone with a non-ASCII letter", [](OrgSettings& s) { s.timezone = "Africa/Caïro"; }, "invalid_timezone"},
      {"lower-case currency", [](OrgSettings& s) { s.currency = "egp"; }, "invalid_currency"},
      {"auto-lock 0", [](OrgSettings& s) { s.auto_lock_minutes = 0; }, "invalid_auto_lock"},
      {"auto-lock 241", [](OrgSettings& s) { s.auto_lock_minutes = 241; }, "invalid_auto_lock"},
      {"slot 25", [](OrgSettings& s) { s.slot_minutes = 25; }, "invalid_slot"},
      {"duration 4", [](OrgSettings& s) { s.default_duration_min = 4; }, "invalid_duration"},
      {"duration 481", [](OrgSettings& s) { s.default_duration_min = 481; }, "invalid_duration"},
      {"start equals end", [](OrgSettings& s) { s.calendar_start_min = s.calendar_end_min = 600; }, "invalid_calendar_hours"},
      {"end 1441", [](OrgSettings& s) { s.calendar_end_min = 1441; }, "invalid_calendar_hours"},
      {"rate 0 while on", [](OrgSettings& s) { s.vat_enabled = true; s.vat_rate_bp = 0; }, "invalid_vat_rate"},
      {"rate 10001", [](OrgSettings& s) { s.vat_rate_bp = 10001; }, "invalid_vat_rate"},
      {"edges that pass",
       [](OrgSettings& s) {
         s.week_start = 7;
         s.weekend_days = {};
         s.timezone = std::string(64, '+');
         s.auto_lock_minutes = 240;
         s.slot_minutes = 60;
         s.default_duration_min = 480;
         s.calendar_start_min = 0;
         // The end may be 1440, which is 24 times 60, and 1441 is refused above.
         s.calendar_end_min = 1440;
         s.vat_rate_bp = 10000;
       },
       "ok"},
      {"other passing edges",
       [](OrgSettings& s) {
         s.week_start = 1;
         s.auto_lock_minutes = 1;
         s.default_duration_min = 5;
         s.vat_rate_bp = 0;  // allowed while VAT is off
       },
       "ok"},
  };
  for (const auto& c : cases) {
    // Starts from the defaults in each round, so the spoiled field is the only possible reason for
    // a refusal.
    OrgSettings s = org_settings_default();
    s.digits = Digits::Arab;  // a change that a refused save must not write
    c.spoil(s);
    EXPECT_EQ(outcome(save(s)), c.code) << c.what;
    // The conversion to std::string compares the texts, where two char pointers would compare
    // addresses. Accepted cases are left out because they do store the changed digits.
    if (std::string(c.code) != "ok") {
      EXPECT_EQ(stored("digits"), "\"latn\"") << c.what;
    }
    // Puts the rows back to the defaults, since an accepted case has stored other digits and would
    // upset the check of a refused case after it.
    ASSERT_TRUE(save(org_settings_default()));
  }
}

TEST_F(OrgSettingsTest, ValuesAreStoredInTheirCompactForms) {
  OrgSettings s = org_settings_default();
  // The fields not set here keep their defaults, so the table below also pins those: week_start 6,
  // slot_minutes 15 and the others.
  s.tooth_numbering = vx::core::ToothNumbering::Palmer;
  s.weekend_days = {6, 5, 5};  // order and duplicates kept
  s.timezone = "America/Argentina/Buenos_Aires";
  s.default_language = Lang::En;
  s.vat_enabled = true;
  ASSERT_TRUE(save(s));
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"tooth_numbering", "\"palmer\""}, {"week_start", "6"},
      {"weekend_days", "[6,5,5]"},       {"timezone", "\"America/Argentina/Buenos_Aires\""},
      {"currency", "\"EGP\""},           {"digits", "\"latn\""},
      {"default_language", "\"en\""},    {"auto_lock_minutes", "15"},
      {"slot_minutes", "15"},            {"default_duration_min", "30"},
      {"calendar_start_min", "540"},     {"calendar_end_min", "1380"},
      {"vat_enabled", "true"},           {"vat_rate_bp", "1400"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored(c.key), c.value) << c.key;
  // Each key's row has the id every device derives for it.
  const auto org = *vx::core::parse_uuid(testing::kOrgId);
  // The row id depends only on the organisation id and the key, so devices that write the same
  // setting separately arrive at the same row.
  EXPECT_EQ(q("SELECT id FROM org_settings WHERE key = 'weekend_days'"),
            vx::core::uuid_to_text(vx::core::setting_row_id(org, "weekend_days")));
  // Reading gives back an equal value, with the order and the duplicate in the weekend days
  // intact.
  EXPECT_EQ(load_org_settings(*db_).value_or(OrgSettings{}), s);

  // No weekend days is a valid choice and is stored as an empty list, so it stays distinct from a
  // missing value.
  s.weekend_days = {};
  ASSERT_TRUE(save(s));
  EXPECT_EQ(stored("weekend_days"), "[]");
  EXPECT_EQ(qi("SELECT count(*) FROM org_settings"), 14);  // updated in place
}

TEST_F(OrgSettingsTest, SavingTheSameSettingsAgainWritesNoRow) {
  OrgSettings s = org_settings_default();
  s.slot_minutes = 30;
  ASSERT_TRUE(save(s));
  // Changing slot_minutes from 15 to 30 leaves a single update entry, so the other thirteen rows
  // were not written.
  EXPECT_EQ(q("SELECT group_concat(op || ':' || field) FROM audit_log WHERE tbl = 'org_settings' AND op = 'update'"),
            "update:value");
  const std::int64_t audit = qi("SELECT count(*) FROM audit_log");
  // The stamps would reveal a row that was rewritten with the same value, even if the audit count
  // stayed the same.
  const std::string stamps = q("SELECT group_concat(hlc) FROM org_settings");
  ASSERT_TRUE(save(s));
  EXPECT_EQ(qi("SELECT count(*) FROM audit_log"), audit);
  EXPECT_EQ(q("SELECT group_concat(hlc) FROM org_settings"), stamps);
  EXPECT_EQ(notes().back(), std::vector<std::string>{"org_settings"});  // still announced
}

// One bad row must not make all settings unreadable. The text "fifteen", the NULL and the deleted
// row each give way to the default, 15, 6 and 15, while ' 45 ' is valid JSON with spaces around it
// and reads as 45.
TEST_F(OrgSettingsTest, ReadingSkipsValuesThatDoNotDecode) {
  apply_as_remote("UPDATE org_settings SET value = '\"fifteen\"' WHERE key = 'slot_minutes'");
  apply_as_remote("UPDATE org_settings SET value = NULL WHERE key = 'week_start'");
  apply_as_remote("UPDATE org_settings SET value = '10', deleted_at = 1 WHERE key = 'auto_lock_minutes'");
  apply_as_remote("UPDATE org_settings SET value = ' 45 ' WHERE key = 'default_duration_min'");
  auto s = load_org_settings(*db_);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->slot_minutes, 15u);
  EXPECT_EQ(s->week_start, 6);
  // The deleted row holds a valid 10, so 15 shows that the deletion mark is respected.
  EXPECT_EQ(s->auto_lock_minutes, 15u);
  EXPECT_EQ(s->default_duration_min, 45u);
}

}  // namespace
}  // namespace vx::db
