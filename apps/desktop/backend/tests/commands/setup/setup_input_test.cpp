// Decoding the first-run setup input: by key or as an array of the ten
// values, and every shape that must be refused before any work is done.

#include "commands/setup/setup_input.hpp"

#include <gtest/gtest.h>

namespace vx::app {
namespace {

using Json = nlohmann::json;

// A complete owner, with one display name null. The refusal table below swaps it for an object
// holding nothing but a username, which must fail.
Json owner() {
  return {{"username", "Owner"}, {"displayNameAr", nullptr}, {"displayNameEn", "Dr Sam"},
          {"secretKind", "pin"},  {"secret", "1234"},         {"preferredLanguage", "en"}};
}

// The valid base that the tests spoil one value at a time, so a refusal can be put down to that
// value. The unknown key and the repeated weekend day belong to it: neither may cause a refusal.
Json input() {
  return {{"orgNameAr", "عيادة"}, {"orgNameEn", nullptr},      {"deviceName", " Desk "}, {"language", "en"},
          {"timezone", "Africa/Cairo"}, {"toothNumbering", "palmer"}, {"weekStart", 6},
          {"weekendDays", {5, 5}},      {"fileNumberStart", 100},      {"owner", owner()}, {"extra", "ignored"}};
}

TEST(SetupInput, ReadsTheObjectAndTheArrayFormAlike) {
  // Position replaces the key here, so the order is part of the contract: moving one value breaks
  // the decoding. The unknown key has no place in this form.
  const Json as_array = Json::array({"عيادة", nullptr, " Desk ", "en", "Africa/Cairo", "palmer", 6, {5, 5}, 100,
                                     owner()});
  for (const Json& j : {input(), as_array}) {
    SCOPED_TRACE(j.dump());
    auto in = setup_input_from_json(j);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->org_name_ar, "عيادة");
    EXPECT_FALSE(in->org_name_en);
    EXPECT_EQ(in->device_name, " Desk ");  // trimmed later, by the command
    EXPECT_EQ(in->language, vx::db::Lang::En);
    EXPECT_EQ(in->tooth_numbering, vx::core::ToothNumbering::Palmer);
    EXPECT_EQ(in->week_start, 6);
    EXPECT_EQ(in->weekend_days, (std::vector<std::uint8_t>{5, 5}));
    EXPECT_EQ(in->file_number_start, 100);
    EXPECT_EQ(in->owner.username, "Owner");
    EXPECT_EQ(in->owner.secret, "1234");
  }
  // Both names may be absent at once; the decoder does not demand that one of them is given.
  Json no_names = input();
  no_names.erase("orgNameAr");
  no_names.erase("orgNameEn");
  EXPECT_TRUE(setup_input_from_json(no_names));
}

TEST(SetupInput, RefusesMissingValuesWrongTypesAndOutOfRangeNumbers) {
  struct Case {
    std::string key;
    Json value;  // null with `erase` removes the key
    bool erase = false;
  };
  // A key set to null and a key left out are separate cases. The numbers sit just past their
  // types: 256 does not fit the eight bits of a weekend day, and 9223372036854775808 is one more
  // than a signed 64-bit integer holds.
  const std::vector<Case> cases = {
      {"deviceName", nullptr, true},
      {"owner", nullptr, true},
      {"fileNumberStart", nullptr, true},
      {"deviceName", nullptr},
      {"orgNameEn", 5},
      {"language", "fr"},
      {"toothNumbering", "FDI"},
      {"timezone", 3},
      {"weekStart", 300},
      {"weekStart", -1},
      {"weekStart", 6.5},
      {"weekStart", "6"},
      {"weekendDays", {5, 256}},
      {"weekendDays", 5},
      {"fileNumberStart", 1.5},
      {"fileNumberStart", "1"},
      {"fileNumberStart", Json(std::uint64_t{9'223'372'036'854'775'808u})},
      {"owner", {{"username", "x"}}},
  };
  for (const Case& c : cases) {
    Json j = input();
    if (c.erase) {
      j.erase(c.key);
    } else {
      j[c.key] = c.value;
    }
    SCOPED_TRACE(j.dump());
    EXPECT_FALSE(setup_input_from_json(j));
  }
  Json negative = input();
  negative["fileNumberStart"] = -5;  // a signed integer decodes; the range is the command's rule
  EXPECT_EQ(setup_input_from_json(negative)->file_number_start, -5);
  // Two values where ten are expected: a short array is refused, not filled up with defaults.
  EXPECT_FALSE(setup_input_from_json(Json::array({nullptr, "Clinic"})));
  EXPECT_FALSE(setup_input_from_json("input"));
}

TEST(SetupInput, TheTextFormRefusesARepeatedKeyAtAnyDepth) {
  // A parsed Json object keeps one value per key, so a repeat shows only in the text. Index 1 is
  // just behind the opening brace.
  std::string text = input().dump();
  ASSERT_TRUE(setup_input_from_text(text));
  std::string outer = text;
  outer.insert(1, R"("weekStart":1,)");
  EXPECT_FALSE(setup_input_from_text(outer));
  std::string inner = text;
  // Lands inside the owner object, which then holds the secret twice, while the outer keys stay
  // unique.
  inner.insert(inner.find(R"("username")"), R"("secret":"9999",)");
  EXPECT_FALSE(setup_input_from_text(inner));
}

}  // namespace
}  // namespace vx::app
