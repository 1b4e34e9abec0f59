/*
 * Exercises how tooth findings are added, edited and read back as a patient's chart, mostly by
 * comparing refusal codes and stored columns. Findings go in through one helper that moves the
 * clock on before each call, and edits go through another that leaves the clock alone. Both run as
 * the owner in a write transaction, while the chart is read under a reader lock. The cases in a
 * table run against one database, so what an earlier case stored can decide the answer of a later
 * one.
 */
#include "vx/db/clinical/tooth_findings.hpp"

#include <gtest/gtest.h>

#include "clinical_fixture.hpp"

namespace vx::db::testing {
namespace {

using vx::core::ToothCondition;

class ToothFindingsTest : public ClinicalFixture {
 protected:
  void SetUp() override {
    ClinicalFixture::SetUp();
    patient_ = add_patient();
  }

  // An empty patient stands for the fixture's own patient_. The clock moves even when the finding
  // is then refused, so creation times can have gaps but keep the order of the calls.
  DbResult<std::string> add(FindingInput input, const std::string& patient = {}) {
    set_now(now() + 1);  // each finding a millisecond after the last, for a stable chart order
    return as(owner(), [&](WriteTx& tx) { return add_tooth_finding(tx, patient.empty() ? patient_ : patient, input); });
  }
  DbResult<void> edit(const std::string& id, FindingInput input) {
    return as(owner(), [&](WriteTx& tx) { return update_tooth_finding(tx, id, input); });
  }
  // A failed read is recorded as a test failure and comes back as an empty chart, so a caller
  // should check the size before it indexes rows.
  std::vector<Finding> chart() {
    auto c = db_->lock_reader();
    auto r = findings_for_patient(*c, patient_);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::vector<Finding>{};
  }

  std::string patient_;
};

// Caries, filling and other keep their surfaces: outer spaces go, letters are upper-cased, put in
// a fixed order and stripped of repeats, so "dom" is stored as MOD and "MMO" as MO. A space
// between letters is refused, not trimmed. The other conditions drop the surfaces unchecked, which
// is why "XYZ" on an implant is accepted and stored as NULL.
TEST_F(ToothFindingsTest, SurfacesAreNormalisedOrDroppedByCondition) {
  struct Case {
    ToothCondition condition;
    const char* surfaces;
    const char* stored;  // "NULL" for the whole tooth, else the code of the refusal
  } cases[] = {
      {ToothCondition::Caries, "mod", "MOD"},
      {ToothCondition::Filling, "dom", "MOD"},
      {ToothCondition::Other, "ODM", "MOD"},
      {ToothCondition::Caries, "MMO", "MO"},
      {ToothCondition::Filling, " bl ", "BL"},
      {ToothCondition::Other, "   ", "NULL"},
      {ToothCondition::Caries, "", "NULL"},
      {ToothCondition::Caries, "MX", "invalid_surfaces"},
      {ToothCondition::Filling, "M O", "invalid_surfaces"},
      {ToothCondition::Other, "MÖ", "invalid_surfaces"},
      {ToothCondition::Crown, "MO", "NULL"},
      {ToothCondition::Rct, "MO", "NULL"},
      {ToothCondition::Missing, "MO", "NULL"},
      {ToothCondition::Implant, "XYZ", "NULL"},
      {ToothCondition::Bridge, "XYZ", "NULL"},
      {ToothCondition::ExtractionNeeded, "XYZ", "NULL"},
  };
  std::uint8_t tooth = 11;
  for (const auto& c : cases) {
    const auto label = std::string(vx::core::tooth_condition_text(c.condition)) + " '" + c.surfaces + "'";
    // A tooth of its own for each case, so that no two collide.
    tooth = tooth % 10 == 8 ? static_cast<std::uint8_t>(tooth + 3) : static_cast<std::uint8_t>(tooth + 1);
    auto r = add({tooth, c.condition, std::string(c.surfaces)});
    // An underscore marks the expected text as a refusal code, as in invalid_surfaces. A stored
    // value expected here must therefore contain none.
    if (std::string(c.stored).find('_') != std::string::npos) {
      EXPECT_EQ(outcome(r), c.stored) << label;
      continue;
    }
    ASSERT_TRUE(r) << label << ": " << db_error_display(r.error());
    EXPECT_EQ(col("tooth_findings", *r, "surfaces"), c.stored) << label;
  }
}

// Permanent quadrants end at unit 8 and primary ones at unit 5, so 18 and 55 pass while 19 and 56
// fail. The field is wider than a byte on purpose of the last case: 267 cut to eight bits would be
// 11, a valid tooth, so the range has to be checked before any narrowing.
TEST_F(ToothFindingsTest, TeethFollowTheFdiRule) {
  struct Case {
    std::int32_t tooth;
    const char* code;
  } cases[] = {{11, "ok"}, {18, "ok"}, {48, "ok"}, {51, "ok"}, {55, "ok"}, {85, "ok"},
               {10, "invalid_tooth"}, {19, "invalid_tooth"}, {20, "invalid_tooth"}, {49, "invalid_tooth"},
               {50, "invalid_tooth"}, {56, "invalid_tooth"}, {59, "invalid_tooth"}, {86, "invalid_tooth"},
               {90, "invalid_tooth"}, {-1, "invalid_tooth"}, {267, "invalid_tooth"}};
  for (const auto& c : cases) EXPECT_EQ(outcome(add({c.tooth, ToothCondition::Missing})), c.code) << c.tooth;
}

TEST_F(ToothFindingsTest, NoTwoLiveFindingsShareToothConditionAndSurfaces) {
  // The padded texts show the trimming: " composite " loses its spaces, and notes of one space
  // become NULL instead of an empty text.
  auto first = add({16, ToothCondition::Caries, std::string("MO"), std::string(" composite "), std::string(" "),
                    std::string(" visit-1 ")});
  ASSERT_TRUE(first);
  EXPECT_EQ(col("tooth_findings", *first, "material"), "composite");
  EXPECT_EQ(col("tooth_findings", *first, "notes"), "NULL");
  EXPECT_EQ(col("tooth_findings", *first, "recorded_visit_id"), "visit-1");
  EXPECT_EQ(col("tooth_findings", *first, "source"), "exam");

  struct Case {
    const char* what;
    FindingInput input;
    const char* code;
  } cases[] = {
      {"same caries from another visit", {16, ToothCondition::Caries, std::string("om"), {}, {}, std::string("v2")},
       "finding_exists"},
      {"caries on M alone", {16, ToothCondition::Caries, std::string("M")}, "ok"},
      {"a filling on MO", {16, ToothCondition::Filling, std::string("MO")}, "ok"},
      {"caries on the whole tooth", {16, ToothCondition::Caries}, "ok"},
      {"a second whole-tooth caries", {16, ToothCondition::Caries, std::string(" ")}, "finding_exists"},
      {"caries MO on another tooth", {17, ToothCondition::Caries, std::string("MO")}, "ok"},
  };
  // The order of the cases matters. "om" is normalised to MO before it is compared, so it meets
  // the first finding, and the second whole-tooth caries is refused only because the case before
  // it stored one.
  for (const auto& c : cases) EXPECT_EQ(outcome(add(c.input)), c.code) << c.what;

  // The insert used for findings that come from a procedure keeps the same rule: a different
  // source does not make a finding distinct.
  auto from_procedure = as(owner(), [&](WriteTx& tx) {
    return insert_tooth_finding(tx, patient_, 16, std::string("MO"), ToothCondition::Caries, std::nullopt,
                                std::nullopt, std::nullopt, FindingSource::Procedure, std::string("perf-1"));
  });
  EXPECT_EQ(outcome(from_procedure), "finding_exists");

  // Only live rows count as duplicates, so once the first finding is soft-deleted its tooth,
  // condition and surfaces are free again.
  write([&](WriteTx& tx) { return soft_delete_row(tx, "tooth_findings", *first); });
  EXPECT_EQ(outcome(add({16, ToothCondition::Caries, std::string("MO")})), "ok");

  const std::string other = add_patient({"سارة", "Sara"});
  EXPECT_EQ(outcome(add({16, ToothCondition::Caries, std::string("MO")}, other)), "ok");
  // The fourth value names the patient this file was merged into; a finding on the merged file is
  // refused and not redirected.
  const std::string merged = add_patient({"نور", "Nour", std::nullopt, patient_});
  EXPECT_EQ(outcome(add({16, ToothCondition::Caries}, merged)), "patient_merged");
}

TEST_F(ToothFindingsTest, AnEditStaysOnItsToothAndAvoidsOtherFindingsOnly) {
  auto caries = add({16, ToothCondition::Caries, std::string("MO"), std::string("x"), std::string("deep")});
  auto filling = add({16, ToothCondition::Filling, std::string("D")});
  ASSERT_TRUE(caries && filling);
  struct Case {
    const char* what;
    FindingInput input;
    const char* code;
  } cases[] = {
      {"onto its own values", {16, ToothCondition::Caries, std::string("om")}, "ok"},
      {"onto the live filling", {16, ToothCondition::Filling, std::string("d")}, "finding_exists"},
      {"another valid tooth", {17, ToothCondition::Caries, std::string("MO")}, "invalid_tooth"},
      {"bad surfaces", {16, ToothCondition::Caries, std::string("MQ")}, "invalid_surfaces"},
      {"into a crown, surfaces dropped", {16, ToothCondition::Crown, std::string("MO"), std::string(" zirconia ")},
       "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(edit(*caries, c.input)), c.code) << c.what;
  EXPECT_EQ(col("tooth_findings", *caries, "condition"), "crown");
  EXPECT_EQ(col("tooth_findings", *caries, "surfaces"), "NULL");
  EXPECT_EQ(col("tooth_findings", *caries, "material"), "zirconia");
  // An edit replaces the optional fields as a whole: "deep" was stored at first, and edits that
  // give no notes clear it.
  EXPECT_EQ(col("tooth_findings", *caries, "notes"), "NULL");

  write([&](WriteTx& tx) { return soft_delete_row(tx, "tooth_findings", *filling); });
  EXPECT_EQ(outcome(edit(*filling, {16, ToothCondition::Filling})), "not found");
  EXPECT_EQ(outcome(edit("no-such-finding", {16, ToothCondition::Filling})), "not found");
}

TEST_F(ToothFindingsTest, TheChartReadsStoredRowsByToothThenAge) {
  auto later_tooth = add({36, ToothCondition::Missing});
  auto first = add({16, ToothCondition::Caries, std::string("M")});
  auto second = add({16, ToothCondition::Filling, std::string("O")});
  ASSERT_TRUE(later_tooth && first && second);
  // Puts NULLs and empty texts into the row, which the read must turn into fallbacks: condition
  // Other, source Exam, and no value for the empty texts.
  apply_as_remote("UPDATE tooth_findings SET condition = NULL, source = NULL, material = '', notes = '', "
                  "surfaces = '' WHERE id = '" + *second + "'");
  const auto rows = chart();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, *first);
  EXPECT_EQ(rows[1].id, *second);
  EXPECT_EQ(rows[2].id, *later_tooth);
  EXPECT_EQ(rows[0].surfaces, "M");
  EXPECT_EQ(rows[1].condition, ToothCondition::Other);
  EXPECT_EQ(rows[1].source, FindingSource::Exam);
  EXPECT_EQ(rows[1].surfaces, std::nullopt);
  EXPECT_EQ(rows[1].material, std::nullopt);
  EXPECT_EQ(rows[1].notes, std::nullopt);
  EXPECT_EQ(rows[2].tooth_fdi, 36);
  // Tooth 36 was added first and 16 one millisecond later, so the last row of the chart is the
  // oldest: tooth number outranks age.
  EXPECT_EQ(rows[2].created_at, rows[0].created_at - 1);
}

}  // namespace
}  // namespace vx::db::testing
