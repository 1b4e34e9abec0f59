/*
 * Checks how treatment plans are created, totalled and read back with their items, odd stored data
 * included. Rows are mostly put in through fixture helpers and then read through the plan and item
 * queries, so the tests cover what the reads make of the data. Totals are derived from the items
 * at each load, which is why the tests change an item and simply load the plan again.
 */
#include "vx/db/clinical/treatment_plans.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "clinical_fixture.hpp"
#include "vx/db/clinical/plan_status.hpp"

namespace vx::db::testing {
namespace {

class TreatmentPlansTest : public ClinicalFixture {
 protected:
  void SetUp() override {
    ClinicalFixture::SetUp();
    patient_ = add_patient();
    procedure_ = add_procedure("tooth");
  }

  // Reads the plan's items in display order. A failed query is recorded and gives an empty list.
  std::vector<PlanItem> items(const std::string& plan_id) {
    auto c = db_->lock_reader();
    auto r = plan_items_query(*c, plan_id);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::vector<PlanItem>{};
  }
  // Hands the error back instead of failing the test, so that a caller can check for NotFound.
  DbResult<PlanItem> item(const std::string& id) {
    auto c = db_->lock_reader();
    return load_plan_item(*c, id);
  }

  std::string patient_;
  std::string procedure_;
};

// Title and doctor id are trimmed, and notes of a single space become no value. With no items yet,
// the totals equal a default PlanTotals.
TEST_F(TreatmentPlansTest, APlanStartsAsADraftOfALivePatient) {
  auto id = as(owner(), [&](WriteTx& tx) {
    return create_treatment_plan(tx, patient_, std::string("  Upper work "), std::string(" "), std::string(" doc-1 "));
  });
  ASSERT_TRUE(id) << db_error_display(id.error());
  const TreatmentPlan p = plan(*id);
  EXPECT_EQ(p.status, PlanStatus::Draft);
  EXPECT_EQ(p.title, "Upper work");
  EXPECT_EQ(p.notes, std::nullopt);
  EXPECT_EQ(p.doctor_id, "doc-1");
  EXPECT_EQ(p.patient_id, patient_);
  EXPECT_EQ(p.accepted_at, std::nullopt);
  EXPECT_EQ(p.totals, PlanTotals{});

  const std::string merged = add_patient({"نور", "Nour", std::nullopt, patient_});
  const std::string deleted = add_patient({"هدى", "Hoda", std::nullopt, std::nullopt, true});
  // The two files are refused differently: a merged one has its own code, while a deleted one
  // reads as if it did not exist.
  for (const auto& [who, code] : {std::pair{merged, "patient_merged"}, std::pair{deleted, "not found"}})
    EXPECT_EQ(outcome(as(owner(), [&](WriteTx& tx) {
                return create_treatment_plan(tx, who, std::nullopt, std::nullopt, std::nullopt);
              })),
              code);
}

TEST_F(TreatmentPlansTest, TotalsCountEveryItemButTheDeclined) {
  const std::string p = add_plan(patient_);
  add_item(p, procedure_, 2, 15'000);
  const std::string single = add_item(p, procedure_, 1, 30'000);
  add_item(p, procedure_, 1, 50'000, "done");
  // 2 × 15,000 + 30,000 + 50,000 = 110,000 in total, of which 50,000 is done and 60,000 is left.
  // The 3 counts items and not units, which would be 4, and the 1 is the done item.
  EXPECT_EQ(plan(p).totals, (PlanTotals{110'000, 50'000, 60'000, 3, 1}));

  ASSERT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return decline_plan_item(tx, single, {}); })), "ok");
  // Declining the 30,000 item takes it out of the total, the remainder and the item count; the
  // done part stays as it was.
  EXPECT_EQ(plan(p).totals, (PlanTotals{80'000, 50'000, 30'000, 2, 1}));

  const std::string unpriced = add_item(p, procedure_, 3, std::nullopt);
  auto read = item(unpriced);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->unit_price_pt, 0);
  EXPECT_EQ(read->line_total_pt, 0);
  // An item without a price adds nothing to the amounts but still counts as an item, so 2 becomes
  // 3.
  EXPECT_EQ(plan(p).totals, (PlanTotals{80'000, 50'000, 30'000, 3, 1}));

  const std::string removed = add_item(p, procedure_, 1, 99'000);
  write([&](WriteTx& tx) { return soft_delete_row(tx, "treatment_plan_items", removed); });
  EXPECT_EQ(plan(p).totals, (PlanTotals{80'000, 50'000, 30'000, 3, 1}));
  EXPECT_TRUE(item(removed).error().is(DbErrorKind::NotFound));
  // The list keeps the declined item, which the totals leave out, and drops only the soft-deleted
  // one: four rows against a count of three.
  EXPECT_EQ(items(p).size(), 4u);
}

TEST_F(TreatmentPlansTest, AnOverflowingLineReadsSaturatedWhileThePlanRefusesToLoad) {
  const std::string p = add_plan(patient_);
  // The unit price fits in 64 bits, but twice it is 10^19, above the maximum of about 9.22 ×
  // 10^18. The single item can still be shown with a capped amount, while a plan total built on a
  // capped amount would be wrong, so the load fails.
  const std::string huge = add_item(p, procedure_, 2, 5'000'000'000'000'000'000);
  auto read = item(huge);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->line_total_pt, std::numeric_limits<std::int64_t>::max());
  auto c = db_->lock_reader();
  EXPECT_EQ(outcome(load_plan(*c, p)), "amount_too_large");

  // Each line fits, the sum does not.
  std::vector<PlanItem> lines(2);
  // Each price is 2^62, so two single units come to 2^63, one more than the largest value.
  for (auto& l : lines) l.unit_price_pt = std::numeric_limits<std::int64_t>::max() / 2 + 1;
  EXPECT_EQ(outcome(plan_totals(lines)), "amount_too_large");
}

// An unknown plan status reads as Draft and a NULL item status as Planned. An item whose procedure
// has no row falls back to tooth scope without names but keeps its own tooth, while a removed or
// inactive procedure still gives its name and scope, so old plans stay readable.
TEST_F(TreatmentPlansTest, StoredOdditiesReadAsTheirFallbacks) {
  const std::string p = add_plan(patient_);
  const std::string removed_proc = add_procedure("surface", 1'000, "Removed");
  const std::string inactive_proc = add_procedure("arch", 1'000, "Inactive");
  write([&](WriteTx& tx) { return soft_delete_row(tx, "procedures_catalog", removed_proc); });
  set_column("procedures_catalog", inactive_proc, {{"active", std::int64_t{0}}});
  const std::string null_status = add_item(p, procedure_, 1, 100);
  const std::string missing = add_item(p, "no-such-procedure", 1, 100, "planned", {{"tooth_fdi", std::int64_t{16}}});
  const std::string removed = add_item(p, removed_proc, 1, 100);
  const std::string inactive = add_item(p, inactive_proc, 1, 100);
  store_unchecked("UPDATE treatment_plans SET status = 'archived' WHERE id = '" + p + "'");
  store_unchecked("UPDATE treatment_plan_items SET status = NULL WHERE id = '" + null_status + "'");

  EXPECT_EQ(plan(p).status, PlanStatus::Draft);
  EXPECT_EQ(item(null_status)->status, ItemStatus::Planned);
  const PlanItem orphan = *item(missing);
  EXPECT_EQ(orphan.scope, ProcedureScope::Tooth);
  EXPECT_EQ(orphan.name_en, std::nullopt);
  EXPECT_EQ(orphan.name_ar, std::nullopt);
  EXPECT_EQ(orphan.tooth, std::optional<std::uint8_t>(16));
  EXPECT_EQ(item(removed)->name_en, "Removed");
  EXPECT_EQ(item(removed)->scope, ProcedureScope::Surface);
  EXPECT_EQ(item(inactive)->scope, ProcedureScope::Arch);

  write([&](WriteTx& tx) { return soft_delete_row(tx, "treatment_plans", p); });
  auto c = db_->lock_reader();
  EXPECT_TRUE(load_plan(*c, p).error().is(DbErrorKind::NotFound));
}

TEST_F(TreatmentPlansTest, ItemsComeInPhaseOrderWithTheUnphasedLast) {
  const std::string p = add_plan(patient_);
  // The phase that sorts second is inserted first, so insertion order cannot produce the expected
  // result by chance.
  const std::string second_phase = insert("treatment_plan_phases", {{"plan_id", p}, {"name", std::string("B")}, {"sort", std::int64_t{2}}});
  const std::string first_phase = insert("treatment_plan_phases", {{"plan_id", p}, {"name", std::string("A")}, {"sort", std::int64_t{1}}});
  const std::string unphased = add_item(p, procedure_, 1, 1, "planned", {{"sort", std::int64_t{1}}});
  const std::string in_second = add_item(p, procedure_, 1, 1, "planned", {{"sort", std::int64_t{1}}, {"phase_id", second_phase}});
  const std::string in_first_late = add_item(p, procedure_, 1, 1, "planned", {{"sort", std::int64_t{5}}, {"phase_id", first_phase}});
  // The clock moves before each of the next two items. They share a phase and a sort of 3, so only
  // their creation time separates them.
  set_now(now() + 1);
  const std::string in_first_a = add_item(p, procedure_, 1, 1, "planned", {{"sort", std::int64_t{3}}, {"phase_id", first_phase}});
  set_now(now() + 1);
  const std::string in_first_b = add_item(p, procedure_, 1, 1, "planned", {{"sort", std::int64_t{3}}, {"phase_id", first_phase}});
  const std::string dangling = add_item(p, procedure_, 1, 1, "planned", {{"sort", std::int64_t{0}}, {"phase_id", std::string("no-such-phase")}});

  std::vector<std::string> order;
  for (const auto& i : items(p)) order.push_back(i.id);
  // Phase order comes first, then the item's sort, then age: the item with sort 5 is older than
  // both with sort 3 and still follows them. A phase id that matches no phase counts as unphased,
  // and there sort 0 comes before sort 1.
  EXPECT_EQ(order, (std::vector<std::string>{in_first_a, in_first_b, in_first_late, in_second, dangling, unphased}));
}

}  // namespace
}  // namespace vx::db::testing
