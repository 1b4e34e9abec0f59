// Duplicate pairs: one row per pair on every device, replaced while open,
// frozen once resolved, and the open list with both patients.

#include "vx/db/modules/duplicate_candidates.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "patient_fixture.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;
using vx::core::DuplicateReason;

// Six patients are ready before each test. The helpers turn results and rows into text, so a test
// compares a whole state in one expectation.
class DuplicateCandidatesTest : public PatientFixture {
 protected:
  void SetUp() override {
    PatientFixture::SetUp();
    // Patient n gets file number n, which is how list() later names the patients of a pair.
    for (int n = 1; n <= 6; ++n)
      add_patient(patient_id(n), {{"file_number", integer(n)}, {"name_en", text("P" + std::to_string(n))}});
  }
  std::string record(int x, int y, std::uint32_t score, std::vector<DuplicateReason> reasons,
                     const std::string& source = "create") {
    return outcome(as_owner([&](WriteTx& tx) {
      return record_duplicate_candidate(tx, patient_id(x), patient_id(y), score, reasons, source);
    }));
  }
  // The id is derived from the organisation and both patients, so devices reach the same id
  // without asking each other. Nothing is looked up, and a pair never recorded has an id too.
  std::string pair_id(int x, int y) {
    const auto org = *vx::core::parse_uuid(kOrgId);
    return vx::core::uuid_to_text(vx::core::pair_row_id(org, "dup", *vx::core::parse_uuid(patient_id(x)),
                                                        *vx::core::parse_uuid(patient_id(y))));
  }
  // a|b|reasons|score|status|detected_by|resolved_by_user|resolved_at set
  std::string row(int x, int y) {
    // In SQL one NULL makes the whole concatenation NULL, hence the coalesce on columns that may
    // be unset. resolved_at is reduced to 0 or 1 because its time differs from run to run.
    return q("SELECT patient_a_id || '|' || patient_b_id || '|' || reasons || '|' || score || '|' || status || '|' || "
             "coalesce(detected_by, '-') || '|' || coalesce(resolved_by_user, '-') || '|' || "
             "(resolved_at IS NOT NULL) FROM duplicate_candidates WHERE id = '" + pair_id(x, y) + "'");
  }
  // Runs the query, reads the candidates, then loads both patients of each on the same connection.
  // An error is returned as text, so it shows up in the failed comparison.
  std::string list() {
    auto c = db_->lock_reader();
    auto st = c->prepare(DUPLICATE_PAIRS_QUERY);
    if (!st) return st.error().describe();
    auto rows = list_duplicate_candidates(*st);
    if (!rows) return db_error_display(rows.error());
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& r : *rows) {
      auto p = load_duplicate_pairs(*c, r);
      if (!p) return db_error_display(p.error());
      auto j = duplicate_pair_to_json(*p);
      // The time is checked against the row before it is set to 0, since it cannot be written into
      // the expected text. Patients shrink to file numbers and derived ids to short pair names.
      EXPECT_EQ(j["createdAt"], r.created_at);
      j["createdAt"] = 0;
      j["a"] = j["a"]["fileNumber"];
      j["b"] = j["b"]["fileNumber"];
      j["id"] = j["id"] == pair_id(1, 2) ? "1-2" : j["id"] == pair_id(3, 4) ? "3-4" : "other";
      a.push_back(std::move(j));
    }
    return a.dump();
  }
};

TEST_F(DuplicateCandidatesTest, RecordingKeepsOneRowPerPairAndFreezesItOnceResolved) {
  const std::string p1 = patient_id(1), p2 = patient_id(2);
  EXPECT_EQ(record(2, 1, 1000, {DuplicateReason::national_id()}), "ok");
  EXPECT_EQ(record(1, 2, 600, {DuplicateReason::phone("01001234567")}, "sync"), "ok");
  EXPECT_EQ(qi("SELECT count(*) FROM duplicate_candidates"), 1);
  EXPECT_EQ(row(1, 2), p1 + "|" + p2 + R"(|[{"kind":"phone","national":"01001234567"}]|600|open|create|-|0)")
      << "either order is one pair; the latest detection replaces reasons and score, not the source";
  // Index 14 of a UUID's text is its version digit, after 8 + 1 + 4 + 1 characters; 5 marks an id
  // derived from a name.
  EXPECT_EQ(pair_id(1, 2)[14], '5');

  const std::int64_t before = db_now_ms(*db_);
  EXPECT_EQ(outcome(as_owner([&](WriteTx& tx) { return dismiss_duplicate(tx, pair_id(1, 2)); })), "ok");
  const std::string dismissed = p1 + "|" + p2 + R"(|[{"kind":"phone","national":"01001234567"}]|600|dismissed|create|)" +
                                std::string(kOwnerId) + "|1";
  EXPECT_EQ(row(1, 2), dismissed);
  EXPECT_GE(qi("SELECT resolved_at FROM duplicate_candidates"), before);
  EXPECT_EQ(qi("SELECT resolved_at = updated_at FROM duplicate_candidates"), 1);
  // Recording a resolved pair still answers ok, so the outcome does not tell a caller that nothing
  // was stored.
  EXPECT_EQ(record(2, 1, 1000, {DuplicateReason::national_id()}), "ok");
  EXPECT_EQ(row(1, 2), dismissed) << "a resolved pair is never reopened or rewritten";

  struct Refused {
    const char* what;
    std::string outcome;
  };
  // Both outcomes are computed while the vector is built, before the first comparison. A malformed
  // patient id gets the same answer as a missing pair.
  for (const Refused& c : std::vector<Refused>{
           {"dismissing no pair", outcome(as_owner([&](WriteTx& tx) { return dismiss_duplicate(tx, "no-pair"); }))},
           {"a patient id that is not a UUID", outcome(as_owner([&](WriteTx& tx) {
              return record_duplicate_candidate(tx, "p-1", patient_id(3), 10, {}, "import");
            }))}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.outcome, "not found");
  }
  EXPECT_EQ(qi("SELECT count(*) FROM duplicate_candidates"), 1);
}

TEST_F(DuplicateCandidatesTest, TheListShowsOpenPairsOfLivePatients) {
  ASSERT_EQ(record(1, 2, 1000, {DuplicateReason::national_id()}), "ok");
  ASSERT_EQ(record(3, 4, 1000, {DuplicateReason::name(90), DuplicateReason::birth_date()}, "import"), "ok");
  ASSERT_EQ(record(5, 6, 400, {}), "ok");
  ASSERT_EQ(record(1, 6, 500, {}), "ok");
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return dismiss_duplicate(tx, pair_id(1, 6)); }));
  // This pair and the next both score 1000, so created_at decides: 200 is listed before 100.
  apply_as_remote("UPDATE duplicate_candidates SET created_at = 100 WHERE id = '" + pair_id(3, 4) + "'");
  // The kind passport is not recognised, and the valid nationalId beside it is dropped with it.
  apply_as_remote("UPDATE duplicate_candidates SET created_at = 200, reasons = "
                  "'[{\"kind\":\"nationalId\"},{\"kind\":\"passport\"}]' WHERE id = '" + pair_id(1, 2) + "'");
  // A NULL source is listed as an empty string, not as null.
  apply_as_remote("UPDATE duplicate_candidates SET detected_by = NULL WHERE id = '" + pair_id(5, 6) + "'");

  const std::string all =
      R"([{"id":"1-2","a":1,"b":2,"score":1000,"reasons":[],"detectedBy":"create","createdAt":0},)"
      R"({"id":"3-4","a":3,"b":4,"score":1000,"reasons":[{"kind":"name","similarity":90},{"kind":"birthDate"}],)"
      R"("detectedBy":"import","createdAt":0},)"
      R"({"id":"other","a":5,"b":6,"score":400,"reasons":[],"detectedBy":"","createdAt":0}])";
  EXPECT_EQ(list(), all) << "equal scores: the later recorded first; one bad reason empties the reasons";
  // The pair's own row stays open and untouched. The list filters by the state of the patients,
  // which is why a restore brings the pair back unchanged.
  remove("patients", patient_id(2));
  EXPECT_EQ(list().find(R"("id":"1-2")"), std::string::npos) << "a pair of a deleted patient drops out";
  restore("patients", patient_id(2));
  EXPECT_EQ(list(), all) << "and comes back with the patient";
  set_merged(patient_id(4), patient_id(3));
  EXPECT_EQ(list().find(R"("id":"3-4")"), std::string::npos) << "a pair of a merged patient drops out";
}

}  // namespace
}  // namespace vx::db
