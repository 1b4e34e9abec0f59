// Duplicate detection: how hits are scored, ordered and capped, that every
// lookup is indexed, and the stored reasons read back.

#include "vx/db/patients/duplicate_detection.hpp"

#include <gtest/gtest.h>

#include "duplicate_detection_fixture.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

class DuplicateDetectionTest : public DuplicateDetectionFixture {};

TEST_F(DuplicateDetectionTest, TenStrongHitsByScoreThenFiveSoftOnes) {
  // Guards the premise of the test: the misspelt patients 37 and 38 are similar enough to be hits,
  // so their absence below comes from the limit of five soft ones.
  ASSERT_GE(vx::core::name_similarity("Mohamed Abdelrahmn", "Mohamed Abdelrahman"), 0.8);
  auto r = find(probe_of({kPhoneB}, "Mohamed Abdelrahman"));
  ASSERT_TRUE(r) << db_error_display(r.error());
  std::vector<std::string> got, want;
  for (const auto& m : *r)
    got.push_back(m.patient.id + (m.strength == DuplicateStrength::Strong ? " strong " : " soft ") +
                  std::to_string(m.score));
  // Phone and name together give 600 + 400 = 1000, the phone alone 600 and the name alone 400. Six
  // patients reach 1000, which leaves four of the ten strong places, so 30 and 31 drop out. Equal
  // scores follow the patient id.
  for (int n = 20; n <= 25; ++n) want.push_back(patient_id(n) + " strong 1000");
  for (int n = 26; n <= 29; ++n) want.push_back(patient_id(n) + " strong 600");
  for (int n = 32; n <= 36; ++n) want.push_back(patient_id(n) + " soft 400");
  EXPECT_EQ(got, want);
}

TEST_F(DuplicateDetectionTest, EveryLookupIsAnIndexSearch) {
  find(probe_of({kPhoneA}, "Karim Fathy", kNid));
  // Only patient 1 is left to be briefed: 2 is deleted, 3 is merged, and the matching phone of 4
  // is removed.
  ASSERT_EQ(statements_.size(), 4u + 1u) << "national id, phone, two words, and the one brief";
  auto c = db_->lock_reader();
  for (const auto& sql : statements_) {
    SCOPED_TRACE(sql);
    const auto plan = query_plan(*c, sql);
    // An empty plan has no full scan either, so without this line the next check could pass on
    // nothing.
    EXPECT_FALSE(plan.empty());
    EXPECT_EQ(full_scans(plan), std::vector<std::string>{});
  }
}

TEST(DuplicateReasonsFromJson, AnyBadElementEmptiesTheList) {
  using vx::core::DuplicateReason;
  const std::vector<DuplicateReason> all = {DuplicateReason::national_id(), DuplicateReason::phone("0100"),
                                            DuplicateReason::name(91), DuplicateReason::birth_date()};
  struct Case {
    std::optional<std::string> text;
    std::vector<DuplicateReason> reasons;
  };
  // White space, key order and unknown extra keys are accepted. Anything else out of form empties
  // the whole list, even beside a valid element: the good nationalId is lost when "passport"
  // follows it. A similarity given as text or below zero, a repeated key and trailing text count
  // as bad too.
  const std::vector<Case> cases = {
      {vx::core::duplicate_reasons_json(all), all},
      {R"( [{"similarity":91,"kind":"name","extra":1}] )", {DuplicateReason::name(91)}},
      {"[]", {}},
      {std::nullopt, {}},
      {"not json", {}},
      {R"({"kind":"nationalId"})", {}},
      {R"([{"kind":"nationalId"},{"kind":"passport"}])", {}},
      {R"([{"kind":"phone"}])", {}},
      {R"([{"kind":"name","similarity":"91"}])", {}},
      {R"([{"kind":"name","similarity":-1}])", {}},
      {R"([{"kind":"nationalId","kind":"birthDate"}])", {}},
      {R"([{"kind":"nationalId"}] x)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("NULL"));
    EXPECT_EQ(duplicate_reasons_from_json(c.text), c.reasons);
  }
}

}  // namespace
}  // namespace vx::db
