/*
 * Exercises the print settings from the typed record down to the "print" row of org_settings and
 * back. Most cases write either through print_settings_save_db, which checks and trims footers, or
 * through store_raw, which puts any text in the row, then read with load_print_settings. Reading
 * is forgiving and falls back to the defaults, while saving can refuse and must then leave the
 * stored text as it was. The row's derived id and its soft deletion are covered at the end.
 */
#include "vx/db/print/print_settings.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "clinic/clinic_fixture.hpp"
#include "vx/db/clinic/org_settings.hpp"

namespace vx::db {
namespace {

using testing::outcome;

// The exact text of a default record. It is compared as a string, so key order and the explicit
// nulls for unset footers matter as much as the values.
constexpr const char* kDefaults =
    R"({"showLogo":true,"showName":true,"showAddress":true,"showPhones":true,"showTaxNumber":false,)"
    R"("showFooter":true,"footerAr":null,"footerEn":null,"thermalLogo":false})";

class PrintSettingsTest : public testing::ClinicFixture {
 protected:
  DbResult<void> save(const PrintSettings& s) {
    return as_owner([&](WriteTx& tx) { return print_settings_save_db(tx, s); });
  }
  // Stores `value` as the raw "print" setting, as another device could.
  void store_raw(std::optional<std::string> value) {
    auto r = as_owner([&](WriteTx& tx) { return org_setting_set(tx, kPrintSettingsKey, std::move(value)); });
    ASSERT_TRUE(r) << db_error_display(r.error());
  }
  // A failed load is recorded as a test failure and then stands in as the defaults, so a caller
  // can go on comparing.
  PrintSettings loaded() {
    auto c = db_->lock_reader();
    auto s = load_print_settings(*c);
    EXPECT_TRUE(s);
    return s ? *s : PrintSettings{};
  }
  std::string stored() { return q("SELECT value FROM org_settings WHERE key = 'print'"); }
};

TEST_F(PrintSettingsTest, StoredValuesReadLenientlyAsTheirRecordOrTheDefaults) {
  EXPECT_EQ(print_settings_to_json_text(loaded()), kDefaults) << "no row";
  PrintSettings tax;
  tax.show_tax_number = true;
  // A record is taken whole or not at all. Except for the unknown key, one bad member discards its
  // valid neighbours too: showTaxNumber is true in the showLogo "yes" case, yet the expected
  // result is the plain defaults.
  struct Case {
    const char* what;
    std::optional<std::string> value;
    PrintSettings expect;
  } cases[] = {
      {"only showTaxNumber", R"({"showTaxNumber":true})", tax},
      {"an unknown key too", R"({"showTaxNumber":true,"x":{"y":1}})", tax},
      {"NULL", std::nullopt, {}},
      {"a text for showLogo", R"({"showTaxNumber":true,"showLogo":"yes"})", {}},
      {"showLogo twice", R"({"showTaxNumber":true,"showLogo":true,"showLogo":false})", {}},
      {"a JSON number", "5", {}},
      {"null for showName", R"({"showTaxNumber":true,"showName":null})", {}},
      {"a number for a footer", R"({"showTaxNumber":true,"footerAr":1})", {}},
  };
  for (const auto& c : cases) {
    store_raw(c.value);
    EXPECT_EQ(loaded(), c.expect) << c.what;
  }
  // Not JSON cannot pass the column's check; the reader refuses it alike.
  EXPECT_FALSE(print_settings_from_json_text("{\"showLogo\":true} x"));
  // The parser itself reports failure on text that is not JSON; turning bad content into defaults
  // is left to the loader.
  EXPECT_FALSE(print_settings_from_json_text("not json"));
}

TEST_F(PrintSettingsTest, FootersAreCountedUntrimmedThenTrimmedOrDropped) {
  std::string arabic_500, astral_500, letters_499;
  // Each emoji is one code point but four UTF-8 bytes, so 500 of them make 2000 bytes. Their
  // acceptance shows that the limit counts characters, not bytes or UTF-16 units.
  for (int i = 0; i < 500; ++i) arabic_500 += "ش", astral_500 += "😀";
  // With two spaces on each side this makes 2 + 499 + 2 = 503 characters. Trimmed first it would
  // fit, so the refusal proves that counting comes before trimming.
  for (int i = 0; i < 499; ++i) letters_499 += "ب";
  struct Case {
    const char* what;
    std::optional<std::string> ar, en;
    const char* outcome;
    const char* stored_ar;  // JSON of the stored footerAr
  } cases[] = {
      {"outer spaces go, the line break stays", " شكرًا لزيارتكم\nنتمنى لكم الصحة ", std::nullopt, "ok",
       "\"شكرًا لزيارتكم\\nنتمنى لكم الصحة\""},
      {"500 Arabic letters", arabic_500, std::nullopt, "ok", nullptr},
      {"500 characters outside the BMP", astral_500, std::nullopt, "ok", nullptr},
      {"503 with the spaces", "  " + letters_499 + "  ", std::nullopt, "text_too_long|500", nullptr},
      {"501", arabic_500 + "x", std::nullopt, "text_too_long|500", nullptr},
      {"English too long alone", std::nullopt, std::string(501, 'e'), "text_too_long|500", nullptr},
      {"no-break and ideographic spaces only", "\u00a0\u3000 \n\t", std::nullopt, "ok", "null"},
  };
  for (const auto& c : cases) {
    // Taken before each save, because a refused case must leave behind whatever the previous case
    // stored.
    const std::string before = stored();
    PrintSettings s;
    s.footer_ar = c.ar;
    s.footer_en = c.en;
    // Both flags are set opposite to their defaults, so the checks below cannot pass on a default
    // record.
    s.thermal_logo = true;
    s.show_logo = false;
    EXPECT_EQ(outcome(save(s)), c.outcome) << c.what;
    if (std::string(c.outcome) != "ok") {
      EXPECT_EQ(stored(), before) << c.what << ": nothing written";
      continue;
    }
    auto j = nlohmann::json::parse(stored());
    EXPECT_EQ(j["thermalLogo"], true);
    EXPECT_EQ(j["showLogo"], false);
    // Cases with stored_ar compare the trimmed JSON form, or null when only blanks were given; the
    // others must come back unchanged. Dereferencing c.ar is fine here, since the one case without
    // an Arabic footer is refused above.
    if (c.stored_ar) { EXPECT_EQ(j["footerAr"].dump(), c.stored_ar) << c.what; }
    else EXPECT_EQ(j["footerAr"], *c.ar) << c.what;
  }
}

TEST_F(PrintSettingsTest, SavesInsertOnceThenUpdateTheSameRow) {
  ASSERT_TRUE(save(PrintSettings{}));
  EXPECT_EQ(stored(), kDefaults);
  const std::string id = q("SELECT id FROM org_settings WHERE key = 'print'");
  // The row id is computed from the organisation id and the key, so the same setting of one
  // organisation gets the same id wherever it is inserted.
  EXPECT_EQ(id, vx::core::uuid_to_text(vx::core::setting_row_id(*vx::core::parse_uuid(testing::kOrgId), "print")));
  PrintSettings s;
  s.footer_en = "Thanks";
  ASSERT_TRUE(save(s));
  // The second save has to find and update the first row: one row, same id, new content.
  EXPECT_EQ(qi("SELECT count(*) FROM org_settings WHERE key = 'print'"), 1);
  EXPECT_EQ(q("SELECT id FROM org_settings WHERE key = 'print'"), id);
  EXPECT_EQ(loaded(), s);
}

TEST_F(PrintSettingsTest, ASoftDeletedRowRefusesTheSaveAndReadsAsDefaults) {
  PrintSettings s;
  s.show_name = false;
  ASSERT_TRUE(save(s));
  apply_as_remote("UPDATE org_settings SET deleted_at = 1 WHERE key = 'print'");
  // A save neither revives the deleted row nor adds another beside it; it fails and the row stays
  // deleted.
  EXPECT_EQ(outcome(save(PrintSettings{})), "not found");
  EXPECT_EQ(q("SELECT deleted_at IS NOT NULL FROM org_settings WHERE key = 'print'"), "1");
  EXPECT_EQ(loaded(), PrintSettings{});
}

TEST_F(PrintSettingsTest, ANonUuidOrganisationIsNotFound) {
  auto r = as_owner([&](WriteTx& tx) {
    // Overwrites the organisation of the open transaction. The row id cannot be derived from text
    // that is not a UUID, and this surfaces as not found.
    tx.org_id = "not-a-uuid";
    return org_setting_set(tx, "print", "{}");
  });
  EXPECT_EQ(outcome(r), "not found");
}

}  // namespace
}  // namespace vx::db
