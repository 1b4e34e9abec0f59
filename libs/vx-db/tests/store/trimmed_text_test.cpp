// A name as it is stored: tabs and line ends folded, trimmed, held to one
// line and to its bound, each refusal naming the member that carried it.

#include "vx/db/store/trimmed_text.hpp"

#include <gtest/gtest.h>

namespace vx::db {
namespace {

// Each letter takes two bytes in UTF-8, so 200 of them are 400 bytes: a bound counted in bytes
// would refuse the text that the table expects to be kept.
std::string arabic_letters(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "ب";
  return out;
}

TEST(OneLineTrimmed, FoldsTabsRefusesControlsAndHoldsTheBound) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t bound;
    std::string stored;  // when kept
    std::string code;    // when refused
    // Set only for "text_too_long". The whole optional is compared, so a refused control character
    // must report no limit at all.
    std::optional<std::size_t> limit{};
  };
  // "\r\n" folds to one space, not two. The text counted after trimming is 83 characters long and
  // fits a bound of 80 only because its two spaces and tab go first.
  const Case cases[] = {
      {"a tab stored before the rule", "Sara\tAdel", 200, "Sara Adel", ""},
      {"a line end synced from an older computer", " Sara\r\nAdel\n", 200, "Sara Adel", ""},
      {"only white space", "\t \n", 200, "", ""},
      {"a bell", "Sara\aAdel", 200, "", "text_not_one_line"},
      {"an escape beside a tab", "Dr\x1b\t[2J", 200, "", "text_not_one_line"},
      {"at the bound in Arabic letters", arabic_letters(200), 200, arabic_letters(200), ""},
      {"one past the bound", arabic_letters(201), 200, "", "text_too_long", 200},
      {"counted after trimming", "  " + std::string(80, 'x') + "\t", 80, std::string(80, 'x'), ""},
      {"a hundred thousand letters", std::string(100'000, 'x'), 200, "", "text_too_long", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = one_line_trimmed(c.text, {"nameEn", c.bound});
    // An empty code marks a kept text; `stored` cannot decide it, because white space alone is
    // kept as an empty string.
    if (c.code.empty()) {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(*r, c.stored);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.code);
    EXPECT_EQ(r.error().member(), "nameEn");
    EXPECT_EQ(r.error().limit(), c.limit);
  }
}

TEST(OneLineTrimmed, ThePairNamesTheMemberItRefuses) {
  auto ar = one_line_pair(std::string(201, 'a'), std::nullopt, "displayName");
  ASSERT_FALSE(ar);
  EXPECT_EQ(ar.error().member(), "displayNameAr");
  EXPECT_EQ(ar.error().limit(), kMaxNameChars);
  // The base name defaults to "name". The Arabic half passes, so the refusal comes from the second
  // value.
  auto en = one_line_pair("علي", std::string("Ali\x01"));
  ASSERT_FALSE(en);
  EXPECT_EQ(en.error().text(), "text_not_one_line");
  EXPECT_EQ(en.error().member(), "nameEn");
  // A lone tab trims to nothing, which `one_line_trimmed` accepts; refusing the empty name is left
  // to `required_names`.
  auto blank = required_names("\t", std::nullopt);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().text(), "name_required");
  EXPECT_EQ(blank.error().member(), "nameAr");
}

}  // namespace
}  // namespace vx::db
