// The open duplicate pairs with both patients, as the duplicate commands
// answer them.

#include "commands/patients/duplicate_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "patients/duplicate_candidates_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::db;
using namespace vx::db::testing;

// Checks which duplicate pairs are listed, in what order and as what JSON. list() goes from the
// query through each loaded pair to its JSON and flattens the result to a short comparable text.
// The test records four pairs, dismisses one and rewrites stored columns as remote changes, then
// deletes, restores and merges patients and lists again after each step.
class DuplicateCandidatesTest : public DuplicateCandidatesFixture {
 protected:
  std::string list() {
    auto c = db_->lock_reader();
    auto st = c->prepare(DUPLICATE_PAIRS_QUERY);
    // Failures come back as text, so a failed query shows its message in the comparison with the
    // expected list.
    if (!st) return st.error().describe();
    auto rows = list_duplicate_candidates(*st);
    if (!rows) return db_error_display(rows.error());
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& r : *rows) {
      auto p = load_duplicate_pairs(*c, r);
      if (!p) return db_error_display(p.error());
      auto j = duplicate_pair_to_json(*p);
      // The time is checked against the row's own before it is zeroed, which lets the expected
      // text hold a constant 0.
      EXPECT_EQ(j["createdAt"], r.created_at);
      j["createdAt"] = 0;
      j["a"] = j["a"]["fileNumber"];
      j["b"] = j["b"]["fileNumber"];
      // Labels keep the real ids out of the expected text. A pair that is neither 1-2 nor 3-4
      // becomes "other", and its two file numbers then tell which one it is.
      j["id"] = j["id"] == pair_id(1, 2) ? "1-2" : j["id"] == pair_id(3, 4) ? "3-4" : "other";
      a.push_back(std::move(j));
    }
    return a.dump();
  }
};

TEST_F(DuplicateCandidatesTest, TheListShowsOpenPairsOfLivePatients) {
  ASSERT_EQ(record(1, 2, 1000, {DuplicateReason::national_id()}), "ok");
  ASSERT_EQ(record(3, 4, 1000, {DuplicateReason::name(90), DuplicateReason::birth_date()}, "import"), "ok");
  ASSERT_EQ(record(5, 6, 400, {}), "ok");
  ASSERT_EQ(record(1, 6, 500, {}), "ok");
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return dismiss_duplicate(tx, pair_id(1, 6)); }));
  // Both pairs score 1000, so created_at decides: 200 for 1-2 against 100 for 3-4 puts 1-2 first.
  apply_as_remote("UPDATE duplicate_candidates SET created_at = 100 WHERE id = '" + pair_id(3, 4) + "'");
  apply_as_remote("UPDATE duplicate_candidates SET created_at = 200, reasons = "
                  "'[{\"kind\":\"nationalId\"},{\"kind\":\"passport\"}]' WHERE id = '" + pair_id(1, 2) + "'");
  apply_as_remote("UPDATE duplicate_candidates SET detected_by = NULL WHERE id = '" + pair_id(5, 6) + "'");

  const std::string all =
      R"([{"id":"1-2","a":1,"b":2,"score":1000,"reasons":[],"detectedBy":"create","createdAt":0},)"
      R"({"id":"3-4","a":3,"b":4,"score":1000,"reasons":[{"kind":"name","similarity":90},{"kind":"birthDate"}],)"
      R"("detectedBy":"import","createdAt":0},)"
      R"({"id":"other","a":5,"b":6,"score":400,"reasons":[],"detectedBy":"","createdAt":0}])";
  EXPECT_EQ(list(), all) << "equal scores: the later recorded first; one bad reason empties the reasons";
  remove("patients", patient_id(2));
  EXPECT_EQ(list().find(R"("id":"1-2")"), std::string::npos) << "a pair of a deleted patient drops out";
  restore("patients", patient_id(2));
  EXPECT_EQ(list(), all) << "and comes back with the patient";
  set_merged(patient_id(4), patient_id(3));
  EXPECT_EQ(list().find(R"("id":"3-4")"), std::string::npos) << "a pair of a merged patient drops out";
}

}  // namespace
}  // namespace vx::app
