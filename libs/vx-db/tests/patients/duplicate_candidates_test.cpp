// Duplicate pairs: one row per pair on every device, replaced while open,
// frozen once resolved.

#include "vx/db/patients/duplicate_candidates.hpp"

#include <gtest/gtest.h>

#include "duplicate_candidates_fixture.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;
using vx::core::DuplicateReason;

class DuplicateCandidatesTest : public DuplicateCandidatesFixture {};

TEST_F(DuplicateCandidatesTest, RecordingKeepsOneRowPerPairAndFreezesItOnceResolved) {
  const std::string p1 = patient_id(1), p2 = patient_id(2);
  // The pair is recorded as 2, 1 and then as 1, 2. Both land on one row that holds patient 1
  // first.
  EXPECT_EQ(record(2, 1, 1000, {DuplicateReason::national_id()}), "ok");
  EXPECT_EQ(record(1, 2, 600, {DuplicateReason::phone("01001234567")}, "sync"), "ok");
  EXPECT_EQ(qi("SELECT count(*) FROM duplicate_candidates"), 1);
  EXPECT_EQ(row(1, 2), p1 + "|" + p2 + R"(|[{"kind":"phone","national":"01001234567"}]|600|open|create|-|0)")
      << "either order is one pair; the latest detection replaces reasons and score, not the source";
  // Character 14 of a UUID text, after 8 + 1 + 4 + 1 others, is its version. Version 5 is computed
  // from a name, which is how separate devices arrive at the same id.
  EXPECT_EQ(pair_id(1, 2)[14], '5');

  // Read from the database clock before the dismissal, as a lower bound for resolved_at.
  const std::int64_t before = db_now_ms(*db_);
  EXPECT_EQ(outcome(as_owner([&](WriteTx& tx) { return dismiss_duplicate(tx, pair_id(1, 2)); })), "ok");
  const std::string dismissed = p1 + "|" + p2 + R"(|[{"kind":"phone","national":"01001234567"}]|600|dismissed|create|)" +
                                std::string(kOwnerId) + "|1";
  EXPECT_EQ(row(1, 2), dismissed);
  EXPECT_GE(qi("SELECT resolved_at FROM duplicate_candidates"), before);
  EXPECT_EQ(qi("SELECT resolved_at = updated_at FROM duplicate_candidates"), 1);
  // Recording a resolved pair again reports success but changes nothing, so a caller need not
  // check the status first.
  EXPECT_EQ(record(2, 1, 1000, {DuplicateReason::national_id()}), "ok");
  EXPECT_EQ(row(1, 2), dismissed) << "a resolved pair is never reopened or rewritten";

  struct Refused {
    const char* what;
    std::string outcome;
  };
  // Both calls run while the list is built, before the loop compares their outcomes. An id that is
  // not a UUID cannot yield a pair id and is answered as not found.
  for (const Refused& c : std::vector<Refused>{
           {"dismissing no pair", outcome(as_owner([&](WriteTx& tx) { return dismiss_duplicate(tx, "no-pair"); }))},
           {"a patient id that is not a UUID", outcome(as_owner([&](WriteTx& tx) {
              return record_duplicate_candidate(tx, "p-1", patient_id(3), 10, {}, "import");
            }))}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.outcome, "not found");
  }
  // Neither refused call left a row behind.
  EXPECT_EQ(qi("SELECT count(*) FROM duplicate_candidates"), 1);
}

}  // namespace
}  // namespace vx::db
