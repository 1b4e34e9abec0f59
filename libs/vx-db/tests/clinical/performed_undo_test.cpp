/*
 * Checks the undo of performed procedures. An undo adds a voiding row that points at the cancelled
 * one, takes the findings of that work off the chart, puts back those it had cleared and reopens
 * its plan item. If the tooth was changed after the work, undo refuses until the caller chooses to
 * keep or restore the chart. Tests set up a chart, record work, look at the plan through preview()
 * and then compare the live chart and the list of touched tables after undo(). The helpers that
 * record, examine, remove and undo first move the clock on by a millisecond, so these steps have
 * distinct times.
 */
#include "vx/db/clinical/performed_undo.hpp"

#include <gtest/gtest.h>

#include "clinical_fixture.hpp"

namespace vx::db::testing {
namespace {

using vx::core::ToothCondition;

class PerformedUndoTest : public ClinicalFixture {
 protected:
  void SetUp() override {
    ClinicalFixture::SetUp();
    patient_ = add_patient();
    doctor_ = insert("doctors", {{"name_en", std::string("Dr Sara")}});
    visit_ = add_visit(patient_, {{"doctor_id", doctor_}});
    // Crown and missing act on the whole tooth, filling on single surfaces. The tests lean on
    // this: a crown clears a caries finding whatever its surfaces.
    crown_ = effect("crown", "tooth");
    filling_ = effect("filling", "surface");
    missing_ = effect("missing", "tooth");
  }

  // The condition serves as both the procedure's name and its chart effect, so work with this
  // procedure puts that condition on the chart.
  std::string effect(const char* condition, const char* scope) {
    return insert("procedures_catalog", {{"name_en", std::string(condition)},
                                         {"scope", std::string(scope)},
                                         {"chart_effect", std::string(condition)},
                                         {"default_price_pt", std::int64_t{50'000}}});
  }

  // The clock moves before the write, so the work is later than the findings already charted and
  // earlier than whatever the next helper does.
  std::string record(const std::string& procedure, std::optional<std::uint8_t> tooth,
                     std::optional<std::string> surfaces = std::nullopt, std::optional<std::string> arch = std::nullopt) {
    set_now(now() + 1);
    auto r = as(owner(), [&](WriteTx& tx) {
      return record_performed(tx, visit_, {.procedure_id = procedure, .tooth = tooth, .arch = arch,
                                           .surfaces = surfaces, .notes = "done"});
    });
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::string();
  }

  std::string exam(std::int32_t tooth, ToothCondition condition, std::optional<std::string> surfaces = std::nullopt) {
    set_now(now() + 1);
    auto r = as(owner(), [&](WriteTx& tx) { return add_tooth_finding(tx, patient_, {tooth, condition, surfaces}); });
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::string();
  }

  void remove_by_hand(const std::string& finding) {
    set_now(now() + 1);
    write([&](WriteTx& tx) { return soft_delete_row(tx, "tooth_findings", finding); });
  }

  // The outcome of the undo with the tables it touched.
  std::pair<DbResult<std::string>, std::vector<std::string>> undo(const std::string& id,
                                                                  UndoChoice choice = UndoChoice::Auto) {
    set_now(now() + 1);
    std::vector<std::string> touched;
    auto r = as(owner(), [&](WriteTx& tx) {
      auto w = undo_performed(tx, id, choice);
      // Read while the transaction is still open, as the list belongs to it, and read on a refusal
      // too: an empty list then shows that undo gave up before writing.
      touched = touched_tables_to_vec(tx);
      return w;
    });
    return {r, touched};
  }

  // Works out the plan under a reader lock and changes nothing, so a test can preview the same
  // work several times and undo it afterwards.
  UndoPlan preview(const std::string& id) {
    auto c = db_->lock_reader();
    auto p = load_performed(*c, id);
    EXPECT_TRUE(p);
    auto plan = performed_undo_plan(*c, *p);
    EXPECT_TRUE(plan) << db_error_display(plan.error());
    return plan ? *plan : UndoPlan{};
  }

  // The live chart: "tooth condition surfaces", by tooth then age.
  std::vector<std::string> chart() {
    auto c = db_->lock_reader();
    auto r = findings_for_patient(*c, patient_);
    EXPECT_TRUE(r);
    std::vector<std::string> out;
    // Entries read like "16 caries MO", or "16 crown -" for a finding without surfaces.
    for (const auto& f : *r)
      out.push_back(std::to_string(f.tooth_fdi) + " " + std::string(vx::core::tooth_condition_text(f.condition)) +
                    " " + f.surfaces.value_or("-"));
    return out;
  }

  // Does not filter on deleted_at, so it still gives the finding's id after it was removed by hand
  // or by an undo.
  std::string added_by(const std::string& performed) {
    return q("SELECT id FROM tooth_findings WHERE performed_procedure_id = '" + performed + "'");
  }

  std::string patient_, doctor_, visit_, crown_, filling_, missing_;
};

using Tables = std::vector<std::string>;

TEST_F(PerformedUndoTest, AnUntouchedCrownIsUndoneWithItsPlanItemAndChart) {
  exam(16, ToothCondition::Caries, "MO");
  const std::string plan = add_plan(patient_, "accepted");
  const std::string item = add_item(plan, crown_, 1, 80'000, "planned", {{"tooth_fdi", std::int64_t{16}}});
  set_now(now() + 1);
  // Completing the item records the work and ends the plan, as this is its one item. The crown
  // takes the place of the caries on the chart.
  auto done = as(owner(), [&](WriteTx& tx) {
    return complete_plan_item(tx, item, visit_, std::nullopt, std::nullopt, false);
  });
  ASSERT_TRUE(done);
  ASSERT_EQ(col("treatment_plans", plan, "status"), "completed");
  ASSERT_EQ(chart(), (std::vector<std::string>{"16 crown -"}));

  // The plan names both halves of the chart change: the crown that this work added, and the caries
  // that it cleared.
  const UndoPlan p = preview(*done);
  ASSERT_EQ(p.remove.size(), 1u);
  ASSERT_EQ(p.restore.size(), 1u);
  EXPECT_EQ(p.remove[0].condition, ToothCondition::Crown);
  EXPECT_EQ(p.restore[0].condition, ToothCondition::Caries);
  EXPECT_EQ(p.tooth, 16);
  EXPECT_FALSE(p.tooth_changed);

  auto [voiding, touched] = undo(*done);
  ASSERT_TRUE(voiding) << outcome(voiding);
  // All four tables change here: a new voiding row, the two findings, the item back to planned and
  // the plan back from completed to accepted.
  EXPECT_EQ(touched, (Tables{"performed_procedures", "tooth_findings", "treatment_plan_items", "treatment_plans"}));
  EXPECT_EQ(chart(), (std::vector<std::string>{"16 caries MO"}));
  EXPECT_EQ(col("treatment_plan_items", item, "status"), "planned");
  EXPECT_EQ(col("treatment_plans", plan, "status"), "accepted");
  // The voiding row repeats the cancelled one, at the undo's time, without notes.
  const std::string copied =
      "visit_id, plan_item_id, procedure_id, doctor_id, tooth_fdi, surfaces, arch, qty, unit_price_pt";
  // INTERSECT gives one row only if all nine columns agree. It also treats two NULLs as equal,
  // which a comparison with = would not, and a crown has no surfaces or arch to compare.
  EXPECT_EQ(q("SELECT count(*) FROM (SELECT " + copied + " FROM performed_procedures WHERE id = '" + *done +
              "' INTERSECT SELECT " + copied + " FROM performed_procedures WHERE id = '" + *voiding + "')"),
            "1");
  EXPECT_EQ(col("performed_procedures", *voiding, "voids_id"), *done);
  EXPECT_EQ(col("performed_procedures", *voiding, "notes"), "NULL");
  // undo() moved the clock and nothing has moved it since, so now() is still the time of the undo.
  EXPECT_EQ(col("performed_procedures", *voiding, "performed_at"), std::to_string(now()));
  // The removed finding keeps its link, the restored one too.
  EXPECT_EQ(q("SELECT count(*) FROM tooth_findings WHERE performed_procedure_id = '" + *done +
              "' AND deleted_at IS NOT NULL"), "1");
  EXPECT_EQ(q("SELECT count(*) FROM tooth_findings WHERE cleared_by_performed_id = '" + *done +
              "' AND deleted_at IS NULL"), "1");

  // Neither the cancelled row nor its voiding row can be undone, so there is no undoing of an
  // undo. Both are refused before any table is written.
  for (const auto& id : {*done, *voiding}) {
    auto again = undo(id);
    EXPECT_EQ(outcome(again.first), "already_voided");
    EXPECT_TRUE(again.second.empty());
  }
  EXPECT_EQ(outcome(undo("no-such-row").first), "not found");
}

TEST_F(PerformedUndoTest, AHandRemovedCrownNeedsAChoice) {
  // Auto refuses and writes nothing. Keep voids the work but leaves the tooth as the user left it,
  // empty, so one table is touched. Restore brings the cleared caries back as well.
  struct Case {
    UndoChoice choice;
    const char* outcome;
    std::vector<std::string> chart;
    Tables touched;
  } cases[] = {
      {UndoChoice::Auto, "undo_needs_choice", {}, {}},
      {UndoChoice::Keep, "ok", {}, {"performed_procedures"}},
      {UndoChoice::Restore, "ok", {"16 caries MO"}, {"performed_procedures", "tooth_findings"}},
  };
  for (const auto& c : cases) {
    exam(16, ToothCondition::Caries, "MO");
    const std::string crown = record(crown_, 16);
    remove_by_hand(added_by(crown));
    EXPECT_TRUE(preview(crown).tooth_changed);
    // The crown is already off the chart, so the plan has nothing to remove, though the tooth
    // still counts as changed.
    EXPECT_TRUE(preview(crown).remove.empty());
    auto [r, touched] = undo(crown, c.choice);
    EXPECT_EQ(outcome(r), c.outcome);
    EXPECT_EQ(chart(), c.chart);
    EXPECT_EQ(touched, c.touched);
    // A refused undo must leave no voiding row, otherwise the work would count as cancelled while
    // its chart stayed as it was.
    EXPECT_EQ(q("SELECT count(*) FROM performed_procedures WHERE voids_id = '" + crown + "'"),
              std::string(c.outcome) == "ok" ? "1" : "0");
    // Clean the tooth for the next case.
    write([&](WriteTx& tx) -> DbResult<void> {
      auto c1 = findings_for_patient(tx.conn, patient_);
      if (!c1) return std::unexpected(c1.error());
      for (const auto& f : *c1)
        if (auto d = soft_delete_row(tx, "tooth_findings", f.id); !d) return d;
      return {};
    });
  }
}

TEST_F(PerformedUndoTest, ANewFindingOnTheToothAsksButOneOnAnotherToothDoesNot) {
  exam(16, ToothCondition::Caries, "MO");
  const std::string crown = record(crown_, 16);
  // Changes are looked for tooth by tooth: a later finding on 17 leaves the crown on 16 free to be
  // undone, while the next one, on 16, makes undo ask.
  exam(17, ToothCondition::Caries, "O");
  EXPECT_FALSE(preview(crown).tooth_changed);
  exam(16, ToothCondition::Other, "B");
  EXPECT_TRUE(preview(crown).tooth_changed);
  EXPECT_EQ(outcome(undo(crown).first), "undo_needs_choice");
  EXPECT_EQ(chart(), (std::vector<std::string>{"16 crown -", "16 other B", "17 caries O"}));
  // Restore reverses the work's own effect and no more: the crown goes, the caries returns, and
  // the finding added later on the same tooth stays.
  ASSERT_TRUE(undo(crown, UndoChoice::Restore).first);
  EXPECT_EQ(chart(), (std::vector<std::string>{"16 caries MO", "16 other B", "17 caries O"}));
}

TEST_F(PerformedUndoTest, UndoingInReverseOrderNeedsNoChoice) {
  exam(16, ToothCondition::Caries, "O");
  // Builds a chain on tooth 16: the filling clears the caries on O, then the missing tooth clears
  // the filling.
  const std::string one = record(filling_, 16, "O");
  const std::string two = record(missing_, 16);
  ASSERT_EQ(chart(), (std::vector<std::string>{"16 missing -"}));

  auto undo_two = undo(two);
  ASSERT_TRUE(undo_two.first) << outcome(undo_two.first);
  EXPECT_EQ(chart(), (std::vector<std::string>{"16 filling O"}));
  // The restored filling carries the undo's clock.
  EXPECT_EQ(col("tooth_findings", added_by(one), "hlc"), col("performed_procedures", *undo_two.first, "hlc"));

  // Undoing the second work wrote to tooth 16 after the filling was recorded. That must not pass
  // for a change by hand, or stepping back through a chain would stop to ask at the second step.
  const UndoPlan p = preview(one);
  EXPECT_FALSE(p.tooth_changed);
  auto undo_one = undo(one);
  ASSERT_TRUE(undo_one.first) << outcome(undo_one.first);
  EXPECT_EQ(chart(), (std::vector<std::string>{"16 caries O"}));
}

TEST_F(PerformedUndoTest, WorkWithoutAToothNeverAsks) {
  const std::string arch = insert("procedures_catalog", {{"name_en", std::string("Scaling")},
                                                         {"scope", std::string("arch")}});
  const std::string mouth = add_procedure("mouth", 1'000);
  // Both works are recorded before the loop body first runs. The second is given tooth 16, but its
  // procedure is for the whole mouth, so its undo plan carries no tooth either.
  for (const auto& id : {record(arch, std::nullopt, std::nullopt, std::string("upper")), record(mouth, 16)}) {
    // On work tied to tooth 16 this later finding would make undo ask; here there is no tooth to
    // compare.
    exam(16, ToothCondition::Caries, "M");
    const UndoPlan p = preview(id);
    EXPECT_FALSE(p.tooth);
    EXPECT_FALSE(p.tooth_changed);
    auto [r, touched] = undo(id);
    EXPECT_TRUE(r) << outcome(r);
    EXPECT_EQ(touched, Tables{"performed_procedures"});
    write([&](WriteTx& tx) {
      // The exam finding is the one live finding at this point, so the query gives a single id,
      // and the next round starts from an empty chart.
      return soft_delete_row(tx, "tooth_findings", q("SELECT id FROM tooth_findings WHERE deleted_at IS NULL"));
    });
  }
}

TEST_F(PerformedUndoTest, ARestoredFindingsTwinKeepsItOffTheChart) {
  exam(16, ToothCondition::Caries, "MO");
  const std::string crown = record(crown_, 16);
  const std::string crown_finding = added_by(crown);
  remove_by_hand(crown_finding);
  // The same surfaces in another order, so this is the same finding as the caries that the crown
  // cleared, which is why it is listed as MO below.
  const std::string twin = exam(16, ToothCondition::Caries, "OM");
  EXPECT_EQ(outcome(undo(crown).first), "undo_needs_choice");
  // Putting the old caries back would show the same finding twice. The newer one stays live and
  // the cleared one stays deleted, even though Restore was asked for.
  auto [r, touched] = undo(crown, UndoChoice::Restore);
  ASSERT_TRUE(r) << outcome(r);
  EXPECT_EQ(chart(), (std::vector<std::string>{"16 caries MO"}));
  EXPECT_EQ(col("tooth_findings", twin, "deleted_at"), "NULL");
  EXPECT_EQ(q("SELECT count(*) FROM tooth_findings WHERE cleared_by_performed_id = '" + crown +
              "' AND deleted_at IS NOT NULL"), "1");
}

TEST_F(PerformedUndoTest, ADeletedItemAndUnplannedWorkLeaveThePlansAlone) {
  const std::string plan = add_plan(patient_, "accepted");
  const std::string item = add_item(plan, crown_, 1, 1, "planned", {{"tooth_fdi", std::int64_t{26}}});
  // Already done, so completing the other item is enough to complete the plan.
  add_item(plan, crown_, 1, 1, "done", {{"tooth_fdi", std::int64_t{27}}});
  set_now(now() + 1);
  auto done = as(owner(), [&](WriteTx& tx) {
    return complete_plan_item(tx, item, visit_, std::nullopt, std::nullopt, false);
  });
  ASSERT_TRUE(done);
  ASSERT_EQ(col("treatment_plans", plan, "status"), "completed");
  // With its item in the trash, the undo still voids the work and clears the chart, but the item
  // keeps the status done and the plan stays completed.
  write([&](WriteTx& tx) { return soft_delete_row(tx, "treatment_plan_items", item); });
  auto [r, touched] = undo(*done);
  ASSERT_TRUE(r) << outcome(r);
  EXPECT_EQ(touched, (Tables{"performed_procedures", "tooth_findings"}));
  EXPECT_EQ(col("treatment_plans", plan, "status"), "completed");
  EXPECT_EQ(col("treatment_plan_items", item, "status"), "done");

  // Work recorded directly on the visit has no plan item, so its undo touches neither of the plan
  // tables.
  const std::string unplanned = record(crown_, 36);
  auto u = undo(unplanned);
  ASSERT_TRUE(u.first);
  EXPECT_EQ(u.second, (Tables{"performed_procedures", "tooth_findings"}));
}

}  // namespace
}  // namespace vx::db::testing
