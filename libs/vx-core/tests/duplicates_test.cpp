/*
 * Follows the scoring of two patient records as possible duplicates, from name trigrams up to the
 * reasons written as JSON. Names are normalised, cut into trigrams and compared with the Dice
 * coefficient, and a similarity of at least 0.8 counts. A shared national id, phone or birth date
 * adds to the score, which is capped at 1000 and goes with a strength and an ordered list of
 * reasons. The expected scores follow from those weights, so changing one breaks several tables at
 * once.
 */
#include "vx/core/duplicates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "vx/core/search_text.hpp"

namespace vx::core {
namespace {

using Kind = DuplicateReasonKind;

// Leaves the other fields at their defaults, so a score from such a probe comes from the English
// name alone.
DuplicateProbe probe_named(std::string name_en) {
  DuplicateProbe p;
  p.name_en = std::move(name_en);
  return p;
}

TEST(NameTrigrams, PadsAndSortsWordsBeforeCutting) {
  // The sorted words are joined by one space and the whole text gets two spaces on both sides, so
  // n characters give n + 2 trigrams: "mohamed ali" has 11 and gives 13. Repeats are dropped and
  // the list comes out sorted.
  EXPECT_EQ(name_trigrams("ali"), (std::vector<std::string>{"  a", " al", "ali", "i  ", "li "}));
  EXPECT_EQ(name_trigrams("mohamed ali").size(), 13u);
  EXPECT_EQ(name_trigrams("mohammed ali").size(), 14u);
  EXPECT_EQ(name_trigrams("ahmed ali"), name_trigrams("ali ahmed"));
  EXPECT_EQ(name_trigrams("ali\u00A0 ahmed"), name_trigrams("ali ahmed"));
  // A word that begins another sorts first: "al" before "ali".
  EXPECT_EQ(name_trigrams("ali al"), name_trigrams("al ali"));
  // Trigrams count scalar values, not bytes.
  EXPECT_EQ(name_trigrams("علي"), (std::vector<std::string>{"  ع", " عل", "علي", "لي ", "ي  "}));
  EXPECT_EQ(name_trigrams("aaaa").size(), 5u);  // "  a", " aa", "aaa" (twice), "aa ", "a  "
}

TEST(NameSimilarity, FollowsTheDiceCoefficientOfTrigrams) {
  struct Case {
    std::string x;
    std::string y;
    double similarity;
  };
  // The two spellings of mohamed give 13 and 14 trigrams with 12 in common ("ame" is lost to "amm"
  // and "mme"), hence 2 * 12 / 27. For ahmed and ahmad, 3 of 11 trigrams contain the changed
  // letter, which leaves 8 in common and 16 / 22. Empty names score 0, even against each other.
  const std::vector<Case> cases = {
      {"mohamed ali", "mohammed ali", 24.0 / 27.0},
      {"ahmed ali", "ali ahmed", 1.0},
      {"ahmed ali", "ahmad ali", 16.0 / 22.0},
      {"Ahmed  ALI", "ahmed ali", 1.0},                 // case and spacing
      {"أحمد", "احمد", 1.0},                            // alef forms
      {"مُحَمَّد", "محمد", 1.0},                          // marks
      {"abcdefghijklm", "abcdefghijklx", 0.8},         // 12 common of 15 and 15
      {"", "ahmed", 0.0},
      {" \t", "ahmed", 0.0},
      {"", "", 0.0},
      {"xyz", "ahmed", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x + " / " + c.y);
    EXPECT_DOUBLE_EQ(name_similarity(c.x, c.y), c.similarity);
  }
}

// Prepared names meet by packed trigrams: the similarity must stay the Dice
// coefficient of the trigram texts, for scalars of every length, ill-formed
// bytes and trigrams that are prefixes of one another.
TEST(NameSimilarity, PreparedNamesAgreeWithTheirTrigramTexts) {
  const auto dice = [](std::string_view x, std::string_view y) {
    const std::string nx = normalize_search_text(x), ny = normalize_search_text(y);
    // Has to come before the equality test, which would otherwise rate two empty names as
    // identical.
    if (nx.empty() || ny.empty()) return 0.0;
    if (nx == ny) return 1.0;
    const auto a = name_trigrams(nx), b = name_trigrams(ny);
    if (a.empty() && b.empty()) return 0.0;
    std::vector<std::string> common;
    // std::set_intersection needs both inputs sorted, which name_trigrams provides.
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
    return 2.0 * static_cast<double>(common.size()) / static_cast<double>(a.size() + b.size());
  };
  // The last emoji literal is split before the b, a hex digit that would otherwise join the \x80
  // escape.
  const std::vector<std::string> names = {
      "mohamed ali", "mohammed ali", "ali", "al", "a", "ab", "ali al", "محمد علي", "محمد على", "😀😀😀 ali",
      "😀😀 ali", "x\xC3 y", "x\xE2\x82 y", "x\xC3\xA9 y", "\xF0\x9F\x98", "a\xF0\x9F\x98\x80" "b", "", " "};
  // Every name meets every other in both orders and also itself, so the result must be symmetric
  // and the shortcut for equal names is covered.
  for (const std::string& x : names)
    for (const std::string& y : names) {
      SCOPED_TRACE(x + " / " + y);
      EXPECT_DOUBLE_EQ(name_similarity(prepare_name(x), prepare_name(y)), dice(x, y));
    }
}

TEST(DuplicateScore, NationalIdAndPhones) {
  DuplicateProbe a;
  DuplicateProbe b;
  a.national_id = b.national_id = "29001010123467";
  EXPECT_EQ(duplicate_score(a, b), (DuplicateScore{{DuplicateReason::national_id()}, 1000, DuplicateStrength::Strong}));

  a.phones = {"+201001234567"};
  b.phones = {"+201001234567"};
  // The id gives 1000 and the phone 600, but the score stays at 1000 while both reasons are
  // listed.
  EXPECT_EQ(duplicate_score(a, b),
            (DuplicateScore{{DuplicateReason::national_id(), DuplicateReason::phone("+201001234567")},
                            1000,
                            DuplicateStrength::Strong}));

  // An empty number never matches, even an empty one.
  a.national_id = b.national_id = "";
  EXPECT_EQ(duplicate_score(a, b), (DuplicateScore{{DuplicateReason::phone("+201001234567")}, 600,
                                                   DuplicateStrength::Strong}));
  a.national_id.reset();
  b.national_id = "29001010123467";
  // An id known on one side only is no match, so the 600 of the phone set earlier remains.
  EXPECT_EQ(duplicate_score(a, b).score, 600u);

  // Two shared phones give one reason: a's first shared number in a's order.
  a.phones = {"+201111111111", "+201222222222", "+201001234567"};
  b.phones = {"+201001234567", "+201222222222"};
  // The lists share two numbers in different orders. Walking a's list meets +201222222222 first,
  // although b's list starts with the other one, and the 600 is counted once.
  EXPECT_EQ(duplicate_score(a, b), (DuplicateScore{{DuplicateReason::phone("+201222222222")}, 600,
                                                   DuplicateStrength::Strong}));

  b.phones = {"+201333333333"};
  EXPECT_EQ(duplicate_score(a, b), (DuplicateScore{{}, 0, DuplicateStrength::None}));
}

TEST(DuplicateScore, NamesAndBirthDates) {
  struct Case {
    const char* what;
    DuplicateProbe a;
    DuplicateProbe b;
    DuplicateScore expected;
  };
  auto with_birth = [](DuplicateProbe p, std::string date) {
    p.date_of_birth = std::move(date);
    return p;
  };
  DuplicateProbe arabic_and_english_a;
  arabic_and_english_a.name_ar = "محمد علي";
  arabic_and_english_a.name_en = "ahmed ali";
  DuplicateProbe arabic_and_english_b;
  // The Arabic names become equal (1.0) while the English ones reach 16 / 22, so the expected
  // result of 100 shows that the maximum is taken, not the average.
  arabic_and_english_b.name_ar = "محمد على";  // alef maksura folds to yeh
  arabic_and_english_b.name_en = "ahmad ali";
  DuplicateProbe arabic_only_a;
  arabic_only_a.name_ar = "محمد علي";
  DuplicateProbe one_side_named;
  one_side_named.name_ar = "محمد علي";
  one_side_named.name_en = "mohamed ali";

  // A name is worth 400 times its similarity, cut to a whole number: 24 / 27 gives 355.55, so 355,
  // while the reason shows the rounded 89. Taking 4 * 89 would give 356. The same birth date adds
  // 150, making 505 and turning Soft into Strong, but it counts only once the names reach the
  // threshold; at 16 / 22 the result stays empty.
  const std::vector<Case> cases = {
      {"similar names alone are soft", probe_named("mohamed ali"), probe_named("mohammed ali"),
       {{DuplicateReason::name(89)}, 355, DuplicateStrength::Soft}},
      {"similar names with the same birth date are strong",
       with_birth(probe_named("mohamed ali"), "1990-01-01"), with_birth(probe_named("mohammed ali"), "1990-01-01"),
       {{DuplicateReason::name(89), DuplicateReason::birth_date()}, 505, DuplicateStrength::Strong}},
      {"different birth dates add nothing", with_birth(probe_named("mohamed ali"), "1990-01-01"),
       with_birth(probe_named("mohammed ali"), "1990-01-02"),
       {{DuplicateReason::name(89)}, 355, DuplicateStrength::Soft}},
      {"word order does not matter", probe_named("ahmed ali"), probe_named("ali ahmed"),
       {{DuplicateReason::name(100)}, 400, DuplicateStrength::Soft}},
      {"below the threshold nothing counts, not even the birth date",
       with_birth(probe_named("ahmed ali"), "1990-01-01"), with_birth(probe_named("ahmad ali"), "1990-01-01"),
       {{}, 0, DuplicateStrength::None}},
      {"exactly the threshold is similar", probe_named("abcdefghijklm"), probe_named("abcdefghijklx"),
       {{DuplicateReason::name(80)}, 320, DuplicateStrength::Soft}},
      {"the higher of the Arabic and English similarities counts", arabic_and_english_a, arabic_and_english_b,
       {{DuplicateReason::name(100)}, 400, DuplicateStrength::Soft}},
      {"names present on one side only are not compared", arabic_only_a, one_side_named,
       {{DuplicateReason::name(100)}, 400, DuplicateStrength::Soft}},
      {"an English name on one side only", probe_named("ahmed ali"), DuplicateProbe{},
       {{}, 0, DuplicateStrength::None}},
      {"normalised forms are fully similar", probe_named("  MOHAMED\tAli "), probe_named("mohamed ali"),
       {{DuplicateReason::name(100)}, 400, DuplicateStrength::Soft}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(duplicate_score(c.a, c.b), c.expected);
  }
}

TEST(DuplicateScore, IsCappedAtOneThousand) {
  DuplicateProbe a = probe_named("mohamed ali");
  a.national_id = "29001010123467";
  a.phones = {"+201001234567"};
  a.date_of_birth = "1990-01-01";
  const DuplicateProbe b = a;
  // Uncapped, the parts would add up to 1000 + 600 + 400 + 150 = 2150. The reasons keep a fixed
  // order: id, phone, name, birth date.
  EXPECT_EQ(duplicate_score(a, b),
            (DuplicateScore{{DuplicateReason::national_id(), DuplicateReason::phone("+201001234567"),
                             DuplicateReason::name(100), DuplicateReason::birth_date()},
                            1000,
                            DuplicateStrength::Strong}));
}

TEST(DuplicateReasonsJson, IsCompactWithTheKindFirst) {
  EXPECT_EQ(duplicate_reasons_json({}), "[]");
  EXPECT_EQ(duplicate_reasons_json({DuplicateReason::national_id(), DuplicateReason::phone("+201001234567"),
                                    DuplicateReason::name(89), DuplicateReason::birth_date()}),
            R"([{"kind":"nationalId"},{"kind":"phone","national":"+201001234567"},)"
            R"({"kind":"name","similarity":89},{"kind":"birthDate"}])");
  // The quote is escaped, and the byte 0xFF, which cannot occur in UTF-8, is replaced by U+FFFD
  // (EF BF BD), so the output stays valid JSON whatever bytes the phone text holds.
  EXPECT_EQ(duplicate_reasons_json({DuplicateReason::phone("a\"b\xFF")}),
            "[{\"kind\":\"phone\",\"national\":\"a\\\"b\xEF\xBF\xBD\"}]");
}

}  // namespace
}  // namespace vx::core
