// Row matching within a migrated workbook: which earlier rows answer as
// duplicates, with what score, certainty and display reasons; and the keys
// the category texts are looked up by.

#include <gtest/gtest.h>

#include "vx/core/search_text.hpp"
#include "vx/dataio/migrate.hpp"

namespace vx::dataio {
namespace {

using vx::core::DuplicateProbe;
using vx::core::DuplicateReason;

// The arguments go by position into an aggregate, so their order has to match the fields of
// DuplicateProbe. The Arabic name, English name, national id and birth date share one type, so a
// swap would still compile. In the tables below {} stands for a missing value, or for an empty
// phone list.
DuplicateProbe probe(std::vector<std::string> phones, std::optional<std::string> ar, std::optional<std::string> en,
                     std::optional<std::string> nid, std::optional<std::string> dob) {
  return DuplicateProbe{std::move(phones), std::move(ar), std::move(en), std::move(nid), std::move(dob)};
}

// Certainty is a separate result from the score: a lone phone scores 600 and stays uncertain,
// while names with a birth date score only 550 and are certain.
TEST(XlRowMatching, EarlierRowsAnswerOnlyOnStrongScores) {
  const std::string nid = "29001010123467";
  struct Case {
    const char* what;
    DuplicateProbe row;
    DuplicateProbe earlier;
    std::optional<InFileDuplicate> expected;
  };
  // The refused rows mark the lower edge. Equal names alone give no answer, nor do equal names
  // with different birth dates. The last row does share its birth date with the earlier one, which
  // alone is not enough either. Where a phone and the names both agree, the result is 1000 with
  // both reasons, the phone first; the order counts because whole results are compared.
  const std::vector<Case> cases = {
      {"same national id, other names", probe({}, "أحمد علي", {}, nid, {}), probe({}, {}, "Mona Adel", nid, {}),
       InFileDuplicate{1, 1000, true, {DuplicateReason::national_id()}}},
      {"a shared phone only", probe({"+201001234567"}, {}, "Karim Fathy", {}, {}),
       probe({"+201112223333", "+201001234567"}, {}, "Omar Said", {}, {}),
       InFileDuplicate{1, 600, false, {DuplicateReason::phone("01001234567")}}},
      {"names and birth date", probe({}, {}, "Karim Fathy", {}, "1990-05-01"),
       probe({}, {}, "karim  fathy", {}, "1990-05-01"),
       InFileDuplicate{1, 550, true, {DuplicateReason::name(100), DuplicateReason::birth_date()}}},
      {"names, other birth dates", probe({}, {}, "Karim Fathy", {}, "1990-05-01"),
       probe({}, {}, "Karim Fathy", {}, "1991-05-01"), std::nullopt},
      {"names alone", probe({}, "كريم فتحي", {}, {}, {}), probe({}, "كريم فتحى", {}, {}, {}), std::nullopt},
      {"phone and names", probe({"+201001234567"}, {}, "Karim Fathy", {}, {}),
       probe({"+201001234567"}, {}, "Karim Fathy", {}, {}),
       InFileDuplicate{1, 1000, true, {DuplicateReason::phone("01001234567"), DuplicateReason::name(100)}}},
      {"a phone the rules refuse is shown as stored", probe({"12345"}, {}, "A", {}, {}),
       probe({"12345"}, {}, "B", {}, {}), InFileDuplicate{1, 600, false, {DuplicateReason::phone("12345")}}},
      {"nothing shared", probe({"+201001234567"}, {}, "Karim Fathy", nid, "1990-05-01"),
       probe({"+201112223333"}, {}, "Omar Said", {}, "1990-05-01"), std::nullopt},
  };
  for (const auto& c : cases) {
    // The earlier row sits at index 1 behind a default row, and that 1 is the first value of every
    // expected duplicate.
    std::vector<RowAnalysis> rows(2);
    rows[1].probe = c.earlier;
    EXPECT_EQ(compare_rows_for_duplicate(c.row, rows, 1), c.expected) << c.what;
  }
}

// A missing name yields no key, as for the Arabic name of c2, but an empty one does: c3 is found
// under the empty key.
TEST(XlRowMatching, CategoryKeysArabicThenEnglish) {
  const std::vector<PatientCategory> categories = {
      {"c1", "أمراض مزمنة", "Chronic", false, 0, std::nullopt},
      {"c2", std::nullopt, "VIP", true, 0, std::nullopt},
      {"c3", "", std::nullopt, true, 0, std::nullopt},
  };
  const std::vector<CategoryKey> expected = {
      {"امراض مزمنه", "c1"}, {"chronic", "c1"}, {"vip", "c2"}, {"", "c3"}};
  // Comparing whole vectors pins the order too: by category, and within c1 the Arabic key before
  // the English one.
  EXPECT_EQ(category_name_keys(categories), expected);
  // Lookups meet the stored key only if both sides are normalised alike; here a doubled space
  // folds to one.
  EXPECT_EQ(vx::core::normalize_search_text("امراض  مزمنه"), expected[0].name);
}

}  // namespace
}  // namespace vx::dataio
