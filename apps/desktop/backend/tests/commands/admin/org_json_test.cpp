// The clinic's settings and profile as reply JSON and decoded from a
// command's argument: every key in order, and what the decoders refuse.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/admin/org_input.hpp"
#include "commands/admin/org_json.hpp"

namespace vx::app {
namespace {

using vx::db::org_settings_default;
using vx::db::OrgProfile;

// One literal serves as the expected output and as the decoder's input. Comparing dump() text pins
// the key order; nlohmann::json::parse sorts keys, so the decoding half does not depend on that
// order.
TEST(OrgSettingsJson, WritesEveryKeyInOrderAndDecodesStrictly) {
  const std::string defaults =
      R"({"toothNumbering":"fdi","weekStart":6,"weekendDays":[5],"timezone":"Africa/Cairo","currency":"EGP",)"
      R"("digits":"latn","defaultLanguage":"ar","autoLockMinutes":15,"slotMinutes":15,"defaultDurationMin":30,)"
      R"("calendarStartMin":540,"calendarEndMin":1380,"vatEnabled":false,"vatRateBp":1400})";
  EXPECT_EQ(org_settings_to_json(org_settings_default()).dump(), defaults);
  EXPECT_EQ(org_settings_from_json(nlohmann::json::parse(defaults)), org_settings_default());

  // The two VAT keys are optional on input: without them the decoder still succeeds and fills in
  // false and 1400.
  auto without = nlohmann::json::parse(defaults);
  without.erase("vatEnabled");
  without.erase("vatRateBp");
  auto decoded = org_settings_from_json(without);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->vat_enabled);
  EXPECT_EQ(decoded->vat_rate_bp, 1400u);

  // Each entry replaces one key of an otherwise valid object. Several sit just past a limit: 256
  // does not fit in 8 bits, and 4294967296 is 2^32, one more than 32 unsigned bits hold.
  struct Case {
    const char* key;
    nlohmann::json value;
  } undecodable[] = {
      {"toothNumbering", "iso"}, {"weekStart", 256},      {"weekStart", -1},          {"weekendDays", {5, 256}},
      {"timezone", 3},           {"digits", "hindi"},     {"defaultLanguage", "fr"},  {"autoLockMinutes", 1.5},
      {"slotMinutes", 4294967296}, {"vatEnabled", "no"},  {"vatRateBp", nullptr},     {"calendarEndMin", "1380"},
  };
  for (const auto& c : undecodable) {
    // Parsed afresh for each case, so a refusal can only come from the one key replaced.
    auto j = nlohmann::json::parse(defaults);
    j[c.key] = c.value;
    EXPECT_FALSE(org_settings_from_json(j)) << c.key << " " << c.value.dump();
  }
  // Unlike the VAT pair, these have no fallback, and leaving one out fails the whole decode.
  for (const char* required : {"toothNumbering", "weekendDays", "currency", "calendarStartMin"}) {
    auto j = nlohmann::json::parse(defaults);
    j.erase(required);
    EXPECT_FALSE(org_settings_from_json(j)) << required;
  }
}

TEST(OrgProfileJson, WritesAllKeysInOrderAndReadsStrictly) {
  // Fields left unset are written as null rather than dropped, so the output has all eleven keys.
  OrgProfile p;
  p.name_en = "Nile";
  p.phones = {"0100"};
  p.chairs_count = 2;
  EXPECT_EQ(org_profile_to_json(p).dump(),
            "{\"nameAr\":null,\"nameEn\":\"Nile\",\"addressAr\":null,\"addressEn\":null,\"phones\":[\"0100\"],"
            "\"email\":null,\"taxRegistrationNo\":null,\"commercialRegNo\":null,\"doctorsCount\":null,"
            "\"chairsCount\":2,\"branchesCount\":null}");
  EXPECT_EQ(org_profile_from_json(org_profile_to_json(p)), p);
  // A null name equals an absent one, but phones must be present even when the list is empty.
  auto minimal = org_profile_from_json(nlohmann::json::parse(R"({"phones":[],"nameAr":null})"));
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, OrgProfile{});
  const char* undecodable[] = {
      R"({"nameAr":"x"})",                        // phones missing
      R"({"phones":null})",
      R"({"phones":["0100", 5]})",
      R"({"phones":[],"doctorsCount":-1})",
      R"({"phones":[],"doctorsCount":1.5})",
      R"({"phones":[],"chairsCount":4294967296})",
      R"({"phones":[],"email":7})",
  };
  for (const char* text : undecodable) EXPECT_FALSE(org_profile_from_json(nlohmann::json::parse(text))) << text;
  // The largest 32-bit count is accepted, one below the 4294967296 refused above.
  EXPECT_TRUE(org_profile_from_json(nlohmann::json::parse(R"({"phones":[],"branchesCount":4294967295})")));
}

}  // namespace
}  // namespace vx::app
