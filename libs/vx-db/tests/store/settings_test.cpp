/*
 * Checks how an organisation's settings pass between stored rows and an OrgSettings value, first
 * without a database and then through a real store. A row pairs a key with a JSON text, and a
 * value that can't be used leaves the field's default in place. Loading and validation are
 * separate steps: loading accepts weekend day 8 as it stands, and validate_org_settings refuses it
 * later. The store tests open db_ first, write rows through put() and then read them back.
 */
#include "vx/db/store/settings.hpp"

#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {
namespace {

using testing::StoreFixture;

// A value of the wrong form or out of range leaves the field as it was: 7.0, -1, 300 and a quoted
// 7 all keep week_start at its default of 6. Lists are read element by element, so [5,"6"] gives
// {5}. auto_lock_minutes takes 4294967295, the largest 32-bit unsigned number; one more gives the
// default of 15 and doesn't wrap to 0.
TEST(OrgSettingsRows, LenientLoadingOfStoredValues) {
  struct Case {
    std::string key, value;
    std::function<bool(const OrgSettings&)> holds;
  };
  // The last case captures a copy of this, to show that applying its row changes no field at all.
  const OrgSettings d = org_settings_default();
  const std::vector<Case> cases = {
      {"week_start", "7", [](const OrgSettings& s) { return s.week_start == 7; }},
      {"week_start", " 7\n", [](const OrgSettings& s) { return s.week_start == 7; }},
      {"week_start", "\"7\"", [](const OrgSettings& s) { return s.week_start == 6; }},
      {"week_start", "7.0", [](const OrgSettings& s) { return s.week_start == 6; }},
      {"week_start", "-1", [](const OrgSettings& s) { return s.week_start == 6; }},
      {"week_start", "300", [](const OrgSettings& s) { return s.week_start == 6; }},
      {"week_start", "7 8", [](const OrgSettings& s) { return s.week_start == 6; }},
      {"tooth_numbering", "\"FDI\"", [](const OrgSettings& s) { return s.tooth_numbering == vx::core::ToothNumbering::Fdi; }},
      {"tooth_numbering", "\"palmer\"", [](const OrgSettings& s) { return s.tooth_numbering == vx::core::ToothNumbering::Palmer; }},
      {"weekend_days", "[5, 6]", [](const OrgSettings& s) { return s.weekend_days == std::vector<std::uint8_t>{5, 6}; }},
      {"weekend_days", "[5,8]", [](const OrgSettings& s) { return s.weekend_days == std::vector<std::uint8_t>{5, 8}; }},
      {"weekend_days", "[5,\"6\"]", [](const OrgSettings& s) { return s.weekend_days == std::vector<std::uint8_t>{5}; }},
      {"auto_lock_minutes", "4294967295", [](const OrgSettings& s) { return s.auto_lock_minutes == 4294967295u; }},
      {"auto_lock_minutes", "4294967296", [](const OrgSettings& s) { return s.auto_lock_minutes == 15; }},
      {"vat_enabled", "true", [](const OrgSettings& s) { return s.vat_enabled; }},
      {"vat_enabled", "1", [](const OrgSettings& s) { return !s.vat_enabled; }},
      {"digits", "\"arab\"", [](const OrgSettings& s) { return s.digits == Digits::Arab; }},
      {"default_language", "\"fr\"", [](const OrgSettings& s) { return s.default_language == Lang::Ar; }},
      {"print", "{\"x\":1}", [d](const OrgSettings& s) { return s == d; }},
  };
  for (const auto& c : cases) {
    // Fresh defaults for each case, so that a field set by one row can't satisfy the check of a
    // later one.
    OrgSettings s = org_settings_default();
    apply_org_setting(s, c.key, c.value);
    EXPECT_TRUE(c.holds(s)) << c.key << " = " << c.value;
  }
}

TEST(OrgSettingsRows, StoredFormsInKeyOrder) {
  auto rows = org_settings_rows(org_settings_default());
  // Ends the test on a size mismatch, since the loop and the fixed indices below read both lists
  // by position.
  ASSERT_EQ(rows.size(), ORG_SETTING_KEYS.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].first, ORG_SETTING_KEYS[i]);
  EXPECT_EQ(rows[0].second, "\"fdi\"");
  EXPECT_EQ(rows[2].second, "[5]");
  EXPECT_EQ(rows[3].second, "\"Africa/Cairo\"");
  EXPECT_EQ(rows[12].second, "false");
  // What is written reads back as the same settings.
  OrgSettings s = org_settings_default();
  // The weekend and VAT values differ from the defaults ([5] and false), so a reader that ignored
  // those rows would leave `back` unequal to `s`.
  s.weekend_days = {5, 6};
  s.vat_enabled = true;
  s.digits = Digits::Arab;
  OrgSettings back = org_settings_default();
  for (const auto& [k, v] : org_settings_rows(s)) EXPECT_TRUE(apply_org_setting(back, k, v)) << k;
  EXPECT_EQ(back, s);
}

// Each case edits valid defaults. Limits are probed at their edges: a calendar end of 1440 passes
// and 1441 fails, a vat_rate_bp of 10000 passes and 10001 fails. A zero rate is refused only while
// VAT is enabled. A weekend may be empty or repeat a day, but can't cover all seven. The zone is
// checked by its form, not looked up: Mars/Base passes, while an empty name, a trailing space or
// 65 characters fail.
TEST(OrgSettingsValidation, FirstFailingRuleWins) {
  struct Case {
    std::function<void(OrgSettings&)> change;
    std::string code;  // empty: valid
  };
  const std::vector<Case> cases = {
      {[](OrgSettings&) {}, ""},
      {[](OrgSettings& s) { s.week_start = 0; s.currency = "USD"; }, "invalid_week_start"},
      {[](OrgSettings& s) { s.weekend_days = {1, 2, 3, 4, 5, 6, 7}; }, "invalid_weekend"},
      {[](OrgSettings& s) { s.weekend_days = {1, 2, 3, 4, 5, 6}; }, ""},
      {[](OrgSettings& s) { s.weekend_days = {}; }, ""},
      {[](OrgSettings& s) { s.weekend_days = {5, 5}; }, ""},
      {[](OrgSettings& s) { s.weekend_days = {5, 8}; }, "invalid_weekend"},
      {[](OrgSettings& s) { s.timezone = "Europe/Berlin"; }, ""},
      {[](OrgSettings& s) { s.timezone = "Africa/Cairo "; }, "invalid_timezone"},
      {[](OrgSettings& s) { s.timezone = ""; }, "invalid_timezone"},
      {[](OrgSettings& s) { s.timezone = std::string(65, 'a'); }, "invalid_timezone"},
      {[](OrgSettings& s) { s.timezone = "Mars/Base"; }, ""},
      {[](OrgSettings& s) { s.currency = "egp"; }, "invalid_currency"},
      {[](OrgSettings& s) { s.auto_lock_minutes = 0; }, "invalid_auto_lock"},
      {[](OrgSettings& s) { s.auto_lock_minutes = 241; }, "invalid_auto_lock"},
      {[](OrgSettings& s) { s.slot_minutes = 25; }, "invalid_slot"},
      {[](OrgSettings& s) { s.default_duration_min = 481; }, "invalid_duration"},
      {[](OrgSettings& s) { s.calendar_start_min = 540; s.calendar_end_min = 540; }, "invalid_calendar_hours"},
      {[](OrgSettings& s) { s.calendar_start_min = 0; s.calendar_end_min = 1440; }, ""},
      {[](OrgSettings& s) { s.calendar_end_min = 1441; }, "invalid_calendar_hours"},
      {[](OrgSettings& s) { s.vat_enabled = true; s.vat_rate_bp = 0; }, "invalid_vat_rate"},
      {[](OrgSettings& s) { s.vat_rate_bp = 0; }, ""},
      {[](OrgSettings& s) { s.vat_rate_bp = 10000; }, ""},
      {[](OrgSettings& s) { s.vat_rate_bp = 10001; }, "invalid_vat_rate"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    OrgSettings s = org_settings_default();
    cases[i].change(s);
    auto r = validate_org_settings(s);
    if (cases[i].code.empty()) {
      EXPECT_TRUE(r) << "case " << i;
    } else {
      // ASSERT rather than EXPECT, because r.error() may be read only when r holds no value.
      ASSERT_FALSE(r) << "case " << i;
      EXPECT_EQ(r.error().text(), cases[i].code) << "case " << i;
    }
  }
}

class SettingsStore : public StoreFixture {
 protected:
  // Writes one settings row in a write transaction of its own. With `deleted` set, the row is
  // inserted and soft-deleted inside that same transaction, so no reader sees it live in between.
  void put(const std::string& key, std::optional<std::string> value, bool deleted = false) {
    auto r = with_write_tx(*db_, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
      std::string id = vx::core::new_uuid7_text();
      SqlValue v = value ? SqlValue{*value} : SqlValue{};
      if (auto i = insert_row(tx, "org_settings", id, {{"key", key}, {"value", v}}); !i) return i;
      if (deleted) return soft_delete_row(tx, "org_settings", id);
      return {};
    });
    ASSERT_TRUE(r) << db_error_display(r.error());
  }
  // Null until a test opens it; put() dereferences it, so opening comes first.
  std::unique_ptr<Db> db_;
};

TEST_F(SettingsStore, LoadsRowsOverDefaultsAndFallsBackForTheZone) {
  db_ = open_with_org();
  ASSERT_TRUE(db_);
  // No row has been put yet, so the load must give exactly the defaults.
  EXPECT_EQ(*load_org_settings(*db_), org_settings_default());
  EXPECT_EQ(load_clinic_time_zone(*db_).name(), "Africa/Cairo");
  put("week_start", "1");
  put("slot_minutes", "10", /*deleted=*/true);
  put("vat_enabled", std::nullopt);
  put("timezone", "\"Mars/Base\"");
  auto s = load_org_settings(*db_);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->week_start, 1);
  // The soft-deleted row held 10, so the default of 15 shows that it was skipped.
  EXPECT_EQ(s->slot_minutes, 15u);
  EXPECT_FALSE(s->vat_enabled);
  // The settings return the stored name unchanged although no such zone exists;
  // load_clinic_time_zone needs a real one and turns to Africa/Cairo.
  EXPECT_EQ(s->timezone, "Mars/Base");
  EXPECT_EQ(load_clinic_time_zone(*db_).name(), "Africa/Cairo");
}

TEST_F(SettingsStore, TextThatIsNotUtf8FailsTheLoad) {
  db_ = open_with_org();
  ASSERT_TRUE(db_);
  // The byte 0xFF never occurs in UTF-8. In a key it fails the whole load, whereas a malformed
  // value costs only its own field.
  put("week_start\xff", "1");
  auto s = load_org_settings(*db_);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), DbErrorKind::Sqlite);
  // The zone still falls back.
  EXPECT_EQ(load_clinic_time_zone(*db_).name(), "Africa/Cairo");
}

TEST_F(SettingsStore, KnownZoneIsUsed) {
  db_ = open_with_org();
  // Differs from the fallback zone, so the name returned must come from this row. The inner quotes
  // belong to the stored JSON.
  put("timezone", "\"Europe/Berlin\"");
  EXPECT_EQ(load_clinic_time_zone(*db_).name(), "Europe/Berlin");
}

}  // namespace
}  // namespace vx::db
