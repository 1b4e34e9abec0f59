// The clinic's settings as reply JSON and decoded from a command's
// argument: every key in order, and what the decoder refuses.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/admin/org_input.hpp"
#include "commands/admin/org_json.hpp"

namespace vx::app {
namespace {

using vx::db::org_settings_default;

TEST(OrgSettingsJson, WritesEveryKeyInOrderAndDecodesStrictly) {
  const std::string defaults =
      R"({"toothNumbering":"fdi","weekStart":6,"weekendDays":[5],"timezone":"Africa/Cairo","currency":"EGP",)"
      R"("digits":"latn","defaultLanguage":"ar","autoLockMinutes":15,"slotMinutes":15,"defaultDurationMin":30,)"
      R"("calendarStartMin":540,"calendarEndMin":1380,"vatEnabled":false,"vatRateBp":1400})";
  EXPECT_EQ(org_settings_to_json(org_settings_default()).dump(), defaults);
  EXPECT_EQ(org_settings_from_json(nlohmann::json::parse(defaults)), org_settings_default());

  auto without = nlohmann::json::parse(defaults);
  without.erase("vatEnabled");
  without.erase("vatRateBp");
  auto decoded = org_settings_from_json(without);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->vat_enabled);
  EXPECT_EQ(decoded->vat_rate_bp, 1400u);

  struct Case {
    const char* key;
    nlohmann::json value;
  } undecodable[] = {
      {"toothNumbering", "iso"}, {"weekStart", 256},      {"weekStart", -1},          {"weekendDays", {5, 256}},
      {"timezone", 3},           {"digits", "hindi"},     {"defaultLanguage", "fr"},  {"autoLockMinutes", 1.5},
      {"slotMinutes", 4294967296}, {"vatEnabled", "no"},  {"vatRateBp", nullptr},     {"calendarEndMin", "1380"},
  };
  for (const auto& c : undecodable) {
    auto j = nlohmann::json::parse(defaults);
    j[c.key] = c.value;
    EXPECT_FALSE(org_settings_from_json(j)) << c.key << " " << c.value.dump();
  }
  for (const char* required : {"toothNumbering", "weekendDays", "currency", "calendarStartMin"}) {
    auto j = nlohmann::json::parse(defaults);
    j.erase(required);
    EXPECT_FALSE(org_settings_from_json(j)) << required;
  }
}

}  // namespace
}  // namespace vx::app
