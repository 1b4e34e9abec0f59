/*
 * Checks how recording performed work changes a patient's tooth chart. A table of cases seeds
 * findings, records a procedure and applies its chart effect in one transaction, then compares the
 * whole chart as lines of text. Besides the expected lines, it checks that another patient's chart
 * is untouched and that exactly the findings tied to the work carry its `hlc`. All cases share one
 * database, so each makes its own patients and visit.
 */
#include "vx/db/clinical/chart_effects.hpp"

#include <gtest/gtest.h>

#include "clinical_fixture.hpp"
#include "vx/db/clinical/performed_work.hpp"

namespace vx::db::testing {
namespace {

// A finding seeded before the work. Cases fill it by position: `{16, "caries", "D", true}` belongs
// to another patient, and `{16, "caries", "B", false, true}` is the patient's own but already
// deleted.
struct Before {
  std::int64_t tooth;
  const char* condition;
  const char* surfaces;  // nullptr for the whole tooth
  bool other_patient = false;
  bool deleted = false;
};

class ChartEffectsTest : public ClinicalFixture {
 protected:
  void SetUp() override {
    ClinicalFixture::SetUp();
    // Needs the database opened by the base `SetUp`, so it comes after it. The visits and the
    // performed work all name this doctor.
    doctor_ = insert("doctors", {{"name_en", std::string("Dr Sara")}});
  }

  // With a null `effect` the column is left out of the insert altogether, which gives the "no
  // chart effect" case its procedure. `scope` matters because the surfaces passed with the work
  // are used for a filling of scope "surface" but ignored for a crown.
  std::string effect_procedure(const char* effect, const char* scope = "tooth") {
    ColumnValues c = {{"name_en", std::string(effect ? effect : "none")}, {"scope", std::string(scope)}};
    if (effect) c.emplace_back("chart_effect", std::string(effect));
    return insert("procedures_catalog", c);
  }

  // The patient's findings, oldest first: "tooth condition surfaces source state".
  std::vector<std::string> chart(const std::string& patient, const std::string& performed) {
    std::vector<std::string> out;
    auto c = db_->lock_reader();
    // ?1 is the patient and ?2 the performed row. The suffixes compare links with ?2 only, so a
    // finding cleared by some other work shows "off" without "cleared". A NULL link matches
    // neither test and falls to the empty ELSE.
    auto st = c->prepare(
        "SELECT tooth_fdi || ' ' || condition || ' ' || coalesce(surfaces, '-') || ' ' || source || ' ' || "
        "CASE WHEN deleted_at IS NULL THEN 'live' ELSE 'off' END || "
        "CASE WHEN cleared_by_performed_id = ?2 THEN ' cleared' ELSE '' END || "
        "CASE WHEN performed_procedure_id = ?2 THEN ' added' ELSE '' END "
        "FROM tooth_findings WHERE patient_id = ?1 ORDER BY created_at, id");
    // EXPECT is used because the ASSERT macros return without a value and cannot compile in a
    // function that returns a vector.
    EXPECT_TRUE(st);
    EXPECT_TRUE(st->bind_text(1, patient));
    EXPECT_TRUE(st->bind_text(2, performed));
    while (*st->step()) out.push_back(st->column_text(0));
    return out;
  }

  std::string doctor_;
};

TEST_F(ChartEffectsTest, EffectsClearWhatTheySupersedeAndAddTheirFinding) {
  const std::string filling_surface = effect_procedure("filling", "surface");
  const std::string filling_tooth = effect_procedure("filling");
  const std::string crown = effect_procedure("crown");
  const std::string crown_surface = effect_procedure("crown", "surface");
  const std::string missing = effect_procedure("missing");
  const std::string rct = effect_procedure("rct");
  const std::string none = effect_procedure(nullptr);
  const std::string deleted_bridge = effect_procedure("bridge");
  // Deleted only after it was created with its effect, so the row still holds "bridge". The case
  // using it expects the effect to apply all the same.
  write([&](WriteTx& tx) { return soft_delete_row(tx, "procedures_catalog", deleted_bridge); });

  struct Case {
    const char* label;
    std::vector<Before> before;
    std::string procedure;
    std::optional<std::uint8_t> tooth;
    // Passed on as typed. For the filling on 36, "o" becomes O: caries OD shares that surface and
    // is cleared, whole-tooth caries is cleared too, and M stays. "xyz" on 47 leaves no valid
    // surface, so the filling counts as whole-tooth and clears L.
    std::optional<std::string> surfaces;
    // Lines in the format of `chart`, oldest first, so a finding added by the work comes last.
    std::vector<std::string> after;
    bool twice = false;  // the same work recorded a second time
  } cases[] = {
      {"crown on 16",
       {{16, "caries", "MO"}, {16, "extraction_needed", nullptr}, {15, "caries", "O"}, {16, "caries", "D", true},
        {16, "caries", "B", false, true}},
       crown, 16, std::nullopt,
       {"16 caries MO exam off cleared", "16 extraction_needed - exam off cleared", "15 caries O exam live",
        "16 caries B exam off", "16 crown - procedure live added"}},
      {"filling O on 36",
       {{36, "caries", "M"}, {36, "caries", "OD"}, {36, "caries", nullptr}},
       filling_surface, 36, "o",
       {"36 caries M exam live", "36 caries OD exam off cleared", "36 caries - exam off cleared",
        "36 filling O procedure live added"}},
      {"filling of the whole tooth",
       {{46, "caries", "M"}, {46, "caries", "DB"}, {46, "crown", nullptr}},
       filling_tooth, 46, std::nullopt,
       {"46 caries M exam off cleared", "46 caries DB exam off cleared", "46 crown - exam live",
        "46 filling - procedure live added"}},
      {"filling with surfaces that do not normalise",
       {{47, "caries", "L"}}, filling_tooth, 47, "xyz",
       {"47 caries L exam off cleared", "47 filling - procedure live added"}},
      {"missing on 26",
       {{26, "filling", "MO"}, {26, "crown", nullptr}, {26, "rct", nullptr}, {26, "bridge", nullptr},
        {26, "implant", nullptr}},
       missing, 26, std::nullopt,
       {"26 filling MO exam off cleared", "26 crown - exam off cleared", "26 rct - exam off cleared",
        "26 bridge - exam off cleared", "26 implant - exam live", "26 missing - procedure live added"}},
      {"no chart effect", {{11, "caries", "M"}}, none, 11, "M", {"11 caries M exam live"}},
      {"no tooth", {{11, "caries", "M"}}, crown, std::nullopt, std::nullopt, {"11 caries M exam live"}},
      {"invalid tooth", {{11, "caries", "M"}}, crown, 19, std::nullopt, {"11 caries M exam live"}},
      {"unknown procedure", {{11, "caries", "M"}}, "nowhere", 11, std::nullopt, {"11 caries M exam live"}},
      {"effect of a deleted catalogue row", {{21, "caries", "M"}}, deleted_bridge, 21, std::nullopt,
       {"21 caries M exam off cleared", "21 bridge - procedure live added"}},
      {"surfaces ignored for a crown", {}, crown_surface, 14, "MO", {"14 crown - procedure live added"}},
      {"rct keeps a filling", {{37, "filling", "O"}, {37, "extraction_needed", nullptr}}, rct, 37, std::nullopt,
       {"37 filling O exam live", "37 extraction_needed - exam off cleared", "37 rct - procedure live added"}},
      {"crown twice", {{17, "caries", "O"}}, crown, 17, std::nullopt,
       {"17 caries O exam off", "17 crown - procedure live"}, true},
  };
  for (const auto& c : cases) {
    const std::string patient = add_patient();
    const std::string stranger = add_patient();
    const std::string visit = add_visit(patient, {{"doctor_id", doctor_}});
    for (const auto& b : c.before) {
      // One millisecond per finding gives each its own `created_at`, so the chart's order follows
      // the table and never falls back on ids.
      set_now(now() + 1);
      const std::string id = insert("tooth_findings", {{"patient_id", b.other_patient ? stranger : patient},
                                                       {"tooth_fdi", b.tooth},
                                                       {"condition", std::string(b.condition)},
                                                       {"surfaces", b.surfaces ? SqlValue{std::string(b.surfaces)}
                                                                               : SqlValue{}},
                                                       {"source", std::string("exam")}});
      if (b.deleted) write([&](WriteTx& tx) { return soft_delete_row(tx, "tooth_findings", id); });
    }
    std::string performed;
    // Each round is a transaction of its own, so the second sees the chart the first one
    // committed.
    for (int round = 0; round < (c.twice ? 2 : 1); ++round) {
      set_now(now() + 1);
      // The performed row and its effect are written in the same transaction, which is what lets
      // both share one `hlc`; splitting them would break the checks below.
      auto r = as(owner(), [&](WriteTx& tx) -> DbResult<std::string> {
        auto id = insert_performed(tx, visit, {.procedure_id = c.procedure, .doctor_id = doctor_, .tooth = c.tooth,
                                               .surfaces = c.surfaces});
        if (!id) return id;
        // An effect that cannot be placed is no error: with no tooth, tooth 19 or procedure
        // "nowhere" this still succeeds, the work stays recorded and the chart is unchanged.
        if (auto e = apply_chart_effect(tx, patient, visit, c.procedure, c.tooth, c.surfaces, *id); !e)
          return std::unexpected(e.error());
        return id;
      });
      ASSERT_TRUE(r) << c.label << ": " << db_error_display(r.error());
      // Keeps the last round's id. In "crown twice" the links name the first crown, so the chart
      // lines show "off" and "live" without "cleared" or "added".
      performed = *r;
    }
    // The second crown neither clears the first nor adds its own.
    auto found = chart(patient, performed);
    EXPECT_EQ(found, c.after) << c.label;
    if (c.twice) {
      // The repeated work is still recorded as a second performed row, although it changed nothing
      // on the chart.
      EXPECT_EQ(qi("SELECT count(*) FROM performed_procedures WHERE visit_id = '" + visit + "'"), 2);
    }
    // Every finding the work wrote carries the performed row's clock, and no other does.
    const std::string hlc = col("performed_procedures", performed, "hlc");
    // This count and the next work together: all linked findings have the work's `hlc`, and no
    // more rows than those have it, so the two sets are the same. For "crown on 16" both sides are
    // 3, two cleared and one added.
    EXPECT_EQ(qi("SELECT count(*) FROM tooth_findings WHERE hlc = '" + hlc + "'"),
              qi("SELECT count(*) FROM tooth_findings WHERE cleared_by_performed_id = '" + performed +
                 "' OR performed_procedure_id = '" + performed + "'"))
        << c.label;
    EXPECT_EQ(qi("SELECT count(*) FROM tooth_findings WHERE (cleared_by_performed_id = '" + performed +
                 "' OR performed_procedure_id = '" + performed + "') AND hlc <> '" + hlc + "'"),
              0)
        << c.label;
    // The `std::string` makes this a comparison of text rather than of pointers. Only that case
    // seeds a stranger's finding, on the same tooth 16, so clearing by tooth alone would show
    // here.
    const bool has_stranger = c.label == std::string("crown on 16");
    EXPECT_EQ(chart(stranger, performed),
              has_stranger ? std::vector<std::string>{"16 caries D exam live"} : std::vector<std::string>{})
        << c.label;
  }
}

}  // namespace
}  // namespace vx::db::testing
