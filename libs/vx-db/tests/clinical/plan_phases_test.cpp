/*
 * Checks the phases of a treatment plan: how they are numbered, renamed, reordered and deleted,
 * and what becomes of the items inside a deleted one. Writes go through the functions under test
 * as the owner, and the results are read back by column or through the readers that give phases in
 * sort order and items of a plan. Two of the tests then combine these readers, since an item
 * counts as unphased when its phase is not among the live ones.
 */
#include "vx/db/clinical/plan_phases.hpp"

#include <gtest/gtest.h>

#include "clinical_fixture.hpp"

namespace vx::db::testing {
namespace {

class PlanPhasesTest : public ClinicalFixture {
 protected:
  void SetUp() override {
    ClinicalFixture::SetUp();
    patient_ = add_patient();
    // A whole-mouth procedure, so the items below need no tooth, arch or surfaces.
    procedure_ = add_procedure("mouth");
  }

  DbResult<std::string> add_phase(const std::string& plan_id, const std::string& name) {
    return as(owner(), [&](WriteTx& tx) { return add_plan_phase(tx, plan_id, name); });
  }
  // Reports a failure but carries on with an empty id, because the ASSERT macros cannot be used in
  // a function that returns a value.
  std::string phase(const std::string& plan_id, const std::string& name) {
    auto r = add_phase(plan_id, name);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::string();
  }
  std::vector<PlanPhase> phases(const std::string& plan_id) {
    auto c = db_->lock_reader();
    // Soft-deleted phases are filtered out here, so the ids taken from this list are the live
    // phases that unphased_items needs.
    auto st = c->prepare(
        "SELECT id, name, sort FROM treatment_plan_phases WHERE plan_id = ?1 AND deleted_at IS NULL "
        "ORDER BY sort, created_at");
    EXPECT_TRUE(st);
    EXPECT_TRUE(st->bind_text(1, plan_id));
    std::vector<PlanPhase> out;
    for (;;) {
      // A step has three outcomes: an error, an empty optional at the end of the rows, or a phase.
      // The first two end the loop, hence the double dereference below for the third.
      auto next = next_plan_phase_row(*st);
      EXPECT_TRUE(next) << db_error_display(next.error());
      if (!next || !*next) break;
      out.push_back(std::move(**next));
    }
    return out;
  }
  std::vector<PlanItem> items(const std::string& plan_id) {
    auto c = db_->lock_reader();
    auto r = plan_items_query(*c, plan_id);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::vector<PlanItem>{};
  }
  // Gives the numbers in the order of the ids passed in, so a list of "1", "2", "3" means that the
  // phases stand in just that order.
  std::vector<std::string> sorts(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    for (const auto& id : ids) out.push_back(col("treatment_plan_phases", id, "sort"));
    return out;
  }

  std::string patient_;
  std::string procedure_;
};

TEST_F(PlanPhasesTest, NewPhasesGoBehindEveryPhaseThePlanEverHad) {
  const std::string p = add_plan(patient_);
  const std::string a = phase(p, "  Hygiene  ");
  const std::string b = phase(p, "Fillings");
  const std::string c = phase(p, "Crowns");
  EXPECT_EQ(sorts({a, b, c}), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(col("treatment_plan_phases", a, "name"), "Hygiene");
  // Deletes the phase numbered 3. The next one must get 4, so deleted phases still count towards
  // the highest number.
  ASSERT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return delete_plan_phase(tx, c); })), "ok");
  const std::string d = phase(p, "Implants");
  EXPECT_EQ(sorts({d}), (std::vector<std::string>{"4"}));
  EXPECT_EQ(outcome(add_phase(p, " \t ")), "name_required");
  EXPECT_EQ(outcome(add_phase("no-such-plan", "x")), "not found");
  // Another plan counts from 1 again.
  EXPECT_EQ(sorts({phase(add_plan(patient_), "First")}), (std::vector<std::string>{"1"}));
}

TEST_F(PlanPhasesTest, ClosedPlansTakeNoNewPhaseButTheirPhasesCanBeRenamedAndDeleted) {
  for (const char* status : {"completed", "cancelled"}) {
    const std::string p = add_plan(patient_);
    const std::string ph = phase(p, "Stage");
    // Closed only after the phase is in place, since a closed plan would refuse it.
    set_column("treatment_plans", p, {{"status", std::string(status)}});
    EXPECT_EQ(outcome(add_phase(p, "More")), "plan_closed") << status;
    EXPECT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return rename_plan_phase(tx, ph, "  Renamed "); })), "ok")
        << status;
    EXPECT_EQ(col("treatment_plan_phases", ph, "name"), "Renamed");
    EXPECT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return rename_plan_phase(tx, ph, "  "); })), "name_required");
    EXPECT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return delete_plan_phase(tx, ph); })), "ok") << status;
    EXPECT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return rename_plan_phase(tx, ph, "Again"); })), "not found");
  }
}

// Reordering gives the phases numbers from 1 in the order of the list, and an id that is unknown
// or deleted undoes the whole call.
TEST_F(PlanPhasesTest, ReorderingNumbersFromOneOrChangesNothing) {
  const std::string p = add_plan(patient_);
  const std::string a = phase(p, "A");
  const std::string b = phase(p, "B");
  const std::string c = phase(p, "C");
  const std::string gone = phase(p, "Gone");
  ASSERT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return delete_plan_phase(tx, gone); })), "ok");

  ASSERT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return reorder_plan_phases(tx, {c, a, b}); })), "ok");
  EXPECT_EQ(sorts({c, a, b}), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(phase_ids_of(phases(p)), (std::vector<std::string>{c, a, b}));

  for (const auto& unknown : {std::string("no-such-phase"), gone}) {
    // b stands before the bad id and would move from 3 to 1 if the call kept its work up to that
    // point. The numbers checked next must be the old ones.
    EXPECT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return reorder_plan_phases(tx, {b, unknown, c}); })),
              "not found");
    EXPECT_EQ(sorts({c, a, b}), (std::vector<std::string>{"1", "2", "3"}));
  }
  // An empty list is accepted and leaves the numbers as they are.
  ASSERT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return reorder_plan_phases(tx, {}); })), "ok");
  EXPECT_EQ(sorts({c, a, b}), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(PlanPhasesTest, DeletingAPhaseLeavesItsItemsUnphased) {
  const std::string p = add_plan(patient_, "completed");
  const std::string kept = insert("treatment_plan_phases", {{"plan_id", p}, {"name", std::string("Kept")}, {"sort", std::int64_t{1}}});
  const std::string doomed = insert("treatment_plan_phases", {{"plan_id", p}, {"name", std::string("Doomed")}, {"sort", std::int64_t{2}}});
  const std::string in_kept = add_item(p, procedure_, 1, 100, "planned", {{"phase_id", kept}});
  std::vector<std::string> moved;
  // The item's status makes no difference: planned, done and declined items all lose the phase.
  for (const char* status : {"planned", "done", "declined"})
    moved.push_back(add_item(p, procedure_, 1, 100, status, {{"phase_id", doomed}}));
  // A removed item is left alone by the deletion and keeps the id of the deleted phase.
  const std::string removed = add_item(p, procedure_, 1, 100, "planned", {{"phase_id", doomed}});
  write([&](WriteTx& tx) { return soft_delete_row(tx, "treatment_plan_items", removed); });

  ASSERT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return delete_plan_phase(tx, doomed); })), "ok");
  for (const auto& id : moved) EXPECT_EQ(col("treatment_plan_items", id, "phase_id"), "NULL");
  EXPECT_EQ(col("treatment_plan_items", removed, "phase_id"), doomed);
  EXPECT_NE(col("treatment_plan_phases", doomed, "deleted_at"), "NULL");

  const auto live_phases = phase_ids_of(phases(p));
  std::vector<std::string> unphased;
  for (const auto& i : unphased_items(items(p), live_phases)) unphased.push_back(i.id);
  // The exact match shows that the removed item and the item of the kept phase are both absent,
  // and that the order of adding is preserved.
  EXPECT_EQ(unphased, moved);
  EXPECT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return delete_plan_phase(tx, doomed); })), "not found");
  EXPECT_EQ(col("treatment_plan_items", in_kept, "phase_id"), kept);
}

TEST_F(PlanPhasesTest, AnItemOfADeletedPhaseIsListedAmongTheUnphased) {
  const std::string p = add_plan(patient_);
  const std::string live = phase(p, "Live");
  const std::string gone = phase(p, "Gone");
  const std::string of_live = add_item(p, procedure_, 1, 100, "planned", {{"phase_id", live}});
  const std::string of_gone = add_item(p, procedure_, 1, 100, "planned", {{"phase_id", gone}});
  // Marks the phase as deleted by a plain update, as a change from another device could arrive,
  // without going through delete_plan_phase. The item therefore still holds the id of a dead
  // phase, and looking only for an empty phase_id would miss it.
  apply_as_remote("UPDATE treatment_plan_phases SET deleted_at = 1 WHERE id = '" + gone + "'");
  const auto listed = items(p);
  const auto unphased = unphased_items(listed, phase_ids_of(phases(p)));
  // Must hold before the first element is read.
  ASSERT_EQ(unphased.size(), 1u);
  EXPECT_EQ(unphased[0].id, of_gone);
  EXPECT_EQ(listed[0].id, of_live);
}

}  // namespace
}  // namespace vx::db::testing
