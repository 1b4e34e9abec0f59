/*
 * Checks adding, editing and removing plan items and rewriting a plan's own texts, with the rules
 * that tie an item to its plan, phase, procedure and place in the mouth. The larger tests are
 * tables of cases that run one write as the owner and compare its outcome code, then the stored
 * columns on success or the unchanged state on refusal. Items are made either through
 * add_plan_item, when adding is what is tested, or inserted with a chosen status by the fixture,
 * when editing is. The closing test pins the arch words that the item rules accept.
 */
#include "vx/db/clinical/plan_edits.hpp"

#include <gtest/gtest.h>

#include <map>

#include "clinical_fixture.hpp"
#include "vx/db/clinical/plan_status.hpp"

namespace vx::db::testing {
namespace {

// Sets up one patient and a map of procedures keyed by scope or condition, so that a case can name
// its procedure by a short word and need no generated id.
class PlanEditsTest : public ClinicalFixture {
 protected:
  void SetUp() override {
    ClinicalFixture::SetUp();
    patient_ = add_patient();
    // Different prices per scope make the source of a copied price visible. The mouth procedure
    // has none, and its items are expected at price 0.
    procedures_ = {{"tooth", add_procedure("tooth", 85'000)},
                   {"surface", add_procedure("surface", 40'000)},
                   {"arch", add_procedure("arch", 300'000)},
                   {"mouth", add_procedure("mouth", std::nullopt)}};
    procedures_["removed"] = add_procedure("tooth");
    write([&](WriteTx& tx) { return soft_delete_row(tx, "procedures_catalog", procedures_["removed"]); });
    // Added as an ordinary procedure and then switched off. It gets no price here, and the 10000
    // its case expects is the helper's default.
    procedures_["inactive"] = add_procedure("mouth");
    set_column("procedures_catalog", procedures_["inactive"], {{"active", std::int64_t{0}}});
  }

  DbResult<std::string> add(const std::string& plan_id, ItemInput input) {
    return as(owner(), [&](WriteTx& tx) { return add_plan_item(tx, plan_id, input); });
  }
  DbResult<void> edit(const std::string& item_id, ItemUpdate input) {
    return as(owner(), [&](WriteTx& tx) { return update_plan_item(tx, item_id, input); });
  }
  std::string item_columns(const std::string& id) {
    // Empty places show as '-', because one NULL would turn the whole joined text into NULL.
    return q("SELECT coalesce(tooth_fdi, '-') || '|' || coalesce(surfaces, '-') || '|' || coalesce(arch, '-') || '|' "
             "|| qty || '|' || unit_price_pt || '|' || status FROM treatment_plan_items WHERE id = '" + id + "'");
  }

  std::string patient_;
  std::map<std::string, std::string> procedures_;
};

// Adding an item can move the plan: a completed plan goes back to accepted, since it has open work
// again. A cancelled plan takes no item at all.
TEST_F(PlanEditsTest, AddingChecksThePlanThePhaseTheProcedureAndThePlace) {
  // Price may run from 0 to 10,000,000,000 and quantity from 1 to 999; a case that names neither
  // gets the catalogue price and quantity 1. The scope decides which places stay: the arch
  // procedure given arch lower, surface M and tooth 36 stores only "lower". The tooth is checked
  // before the surfaces, so surface X without a tooth is refused as invalid_tooth.
  struct Case {
    const char* what;
    const char* plan_status;
    const char* procedure;
    ItemInput input;
    const char* code;
    // Empty for refusals, where there is no item to compare.
    const char* stored;       // tooth|surfaces|arch|qty|price|status of the new item
    const char* plan_after;
  } cases[] = {
      {"catalogue price, qty 1", "draft", "tooth", {.tooth = 16}, "ok", "16|-|-|1|85000|planned", "draft"},
      {"price 0", "draft", "tooth", {.unit_price_pt = 0, .tooth = 16}, "ok", "16|-|-|1|0|planned", "draft"},
      {"the highest price", "draft", "tooth", {.unit_price_pt = 10'000'000'000, .tooth = 16}, "ok",
       "16|-|-|1|10000000000|planned", "draft"},
      {"above the highest price", "draft", "tooth", {.unit_price_pt = 10'000'000'001, .tooth = 16}, "invalid_price",
       "", "draft"},
      {"a negative price", "draft", "tooth", {.unit_price_pt = -1, .tooth = 16}, "invalid_price", "", "draft"},
      {"qty 999", "draft", "tooth", {.qty = 999, .tooth = 16}, "ok", "16|-|-|999|85000|planned", "draft"},
      {"qty 0", "draft", "tooth", {.qty = 0, .tooth = 16}, "invalid_quantity", "", "draft"},
      {"qty 1000", "draft", "tooth", {.qty = 1000, .tooth = 16}, "invalid_quantity", "", "draft"},
      {"surfaces d o m", "draft", "surface", {.surfaces = std::string("dom"), .tooth = 36}, "ok",
       "36|MOD|-|1|40000|planned", "draft"},
      {"surfaces of spaces", "draft", "surface", {.surfaces = std::string("   "), .tooth = 36}, "surfaces_required", "",
       "draft"},
      {"no surfaces", "draft", "surface", {.tooth = 36}, "surfaces_required", "", "draft"},
      {"surfaces M and X", "draft", "surface", {.surfaces = std::string("MX"), .tooth = 36}, "invalid_surfaces", "",
       "draft"},
      {"surfaces without a tooth", "draft", "surface", {.surfaces = std::string("X")}, "invalid_tooth", "", "draft"},
      {"tooth 19", "draft", "tooth", {.tooth = 19}, "invalid_tooth", "", "draft"},
      {"tooth 50", "draft", "tooth", {.tooth = 50}, "invalid_tooth", "", "draft"},
      {"tooth 86", "draft", "tooth", {.tooth = 86}, "invalid_tooth", "", "draft"},
      {"no tooth", "draft", "tooth", {}, "invalid_tooth", "", "draft"},
      {"tooth 55, surfaces dropped", "draft", "tooth", {.arch = std::string("upper"), .surfaces = std::string("MO"), .tooth = 55},
       "ok", "55|-|-|1|85000|planned", "draft"},
      {"arch written Upper", "draft", "arch", {.arch = std::string("Upper")}, "arch_required", "", "draft"},
      {"arch with spaces", "draft", "arch", {.arch = std::string(" lower")}, "arch_required", "", "draft"},
      {"no arch", "draft", "arch", {.tooth = 16}, "arch_required", "", "draft"},
      {"lower arch, tooth dropped", "draft", "arch", {.arch = std::string("lower"), .surfaces = std::string("M"), .tooth = 36},
       "ok", "-|-|lower|1|300000|planned", "draft"},
      {"whole mouth drops every place", "draft", "mouth",
       {.arch = std::string("upper"), .surfaces = std::string("MO"), .tooth = 16}, "ok", "-|-|-|1|0|planned", "draft"},
      {"an inactive procedure", "accepted", "inactive", {}, "ok", "-|-|-|1|10000|planned", "accepted"},
      {"a removed procedure", "draft", "removed", {.tooth = 16}, "invalid_procedure", "", "draft"},
      {"an unknown procedure", "draft", "unknown", {.tooth = 16}, "invalid_procedure", "", "draft"},
      {"a completed plan reopens", "completed", "tooth", {.tooth = 16}, "ok", "16|-|-|1|85000|planned", "accepted"},
      {"a refused item on a completed plan", "completed", "tooth", {.qty = 0, .tooth = 16}, "invalid_quantity", "",
       "completed"},
      {"a cancelled plan", "cancelled", "tooth", {.tooth = 16}, "plan_closed", "", "cancelled"},
  };
  // A copy, because the loop writes the procedure id into the input.
  for (auto c : cases) {
    const std::string p = add_plan(patient_, c.plan_status);
    // Looked up with count first, since operator[] would add an empty id to the map for a key it
    // lacks, such as "unknown".
    c.input.procedure_id = procedures_.count(c.procedure) ? procedures_[c.procedure] : std::string("no-such-procedure");
    auto r = add(p, c.input);
    EXPECT_EQ(outcome(r), c.code) << c.what;
    if (r) {
      EXPECT_EQ(item_columns(*r), c.stored) << c.what;
    }
    // Also checked after a refusal: quantity 0 on a completed plan must leave it completed, so
    // reopening may not outlive a failed add.
    EXPECT_EQ(col("treatment_plans", p, "status"), c.plan_after) << c.what;
    if (!r) {
      // The plan is new in each pass, so a refused item must leave it with no rows at all.
      EXPECT_EQ(qi("SELECT count(*) FROM treatment_plan_items WHERE plan_id = '" + p + "'"), 0) << c.what;
    }
  }
  EXPECT_EQ(outcome(add("no-such-plan", {.procedure_id = procedures_["tooth"], .tooth = 16})), "not found");
}

TEST_F(PlanEditsTest, PhasesMustBeLiveAndOfThePlan) {
  const std::string p = add_plan(patient_);
  const std::string other = add_plan(patient_);
  const std::string own = insert("treatment_plan_phases", {{"plan_id", p}, {"name", std::string("One")}});
  const std::string foreign = insert("treatment_plan_phases", {{"plan_id", other}, {"name", std::string("Other")}});
  const std::string gone = insert("treatment_plan_phases", {{"plan_id", p}, {"name", std::string("Gone")}});
  write([&](WriteTx& tx) { return soft_delete_row(tx, "treatment_plan_phases", gone); });
  // A null stored value stands for the id of the plan's own phase, which is known only at run
  // time. That case passes the id with spaces around it, so the comparison also proves that it is
  // trimmed.
  struct Case {
    std::optional<std::string> phase;
    const char* code;
    const char* stored;
  } cases[] = {{" " + own + " ", "ok", nullptr}, {foreign, "invalid_phase", nullptr}, {gone, "invalid_phase", nullptr},
               {std::string("   "), "ok", "NULL"}};
  for (const auto& c : cases) {
    auto r = add(p, {.procedure_id = procedures_["mouth"], .phase_id = c.phase});
    // All four cases set a phase, so it can be read for the message. The one made of spaces counts
    // as no phase and is stored as NULL.
    EXPECT_EQ(outcome(r), c.code) << *c.phase;
    if (r) {
      EXPECT_EQ(col("treatment_plan_items", *r, "phase_id"), c.stored ? c.stored : own) << *c.phase;
    }
  }
}

// An item copies the catalogue price when it is added and takes a sort number one above the
// highest the plan has ever used.
TEST_F(PlanEditsTest, ItemsKeepTheirPriceAndGoBehindEveryEarlierItem) {
  const std::string p = add_plan(patient_);
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    // A description of spaces only is stored as NULL.
    auto r = add(p, {.procedure_id = procedures_["tooth"], .tooth = 16, .description = std::string("  ")});
    ASSERT_TRUE(r);
    ids.push_back(*r);
  }
  EXPECT_EQ(col("treatment_plan_items", ids[2], "sort"), "3");
  EXPECT_EQ(col("treatment_plan_items", ids[2], "description"), "NULL");
  // Removes the item with the highest number. If removed items were left out of the count, the
  // next one would get 3 again; the test expects 4.
  ASSERT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return remove_plan_item(tx, ids[2]); })), "ok");
  // Raised after the first items exist: the first one must still show 85000 at the end.
  set_column("procedures_catalog", procedures_["tooth"], {{"default_price_pt", std::int64_t{99'000}}});
  auto next = add(p, {.procedure_id = procedures_["tooth"], .tooth = 16});
  ASSERT_TRUE(next);
  EXPECT_EQ(col("treatment_plan_items", *next, "sort"), "4");
  EXPECT_EQ(col("treatment_plan_items", ids[0], "unit_price_pt"), "85000");
}

TEST_F(PlanEditsTest, EditingAnItemFollowsItsScopeAndStatus) {
  const std::string p = add_plan(patient_, "accepted");
  // Inserted with fixed statuses, as add_plan_item only produces planned ones in these tests.
  const std::string tooth_item = add_item(p, procedures_["tooth"], 1, 85'000, "planned", {{"tooth_fdi", std::int64_t{16}}});
  const std::string surface_item =
      add_item(p, procedures_["surface"], 1, 40'000, "in_progress", {{"tooth_fdi", std::int64_t{36}}, {"surfaces", std::string("MO")}});
  const std::string declined = add_item(p, procedures_["tooth"], 1, 85'000, "declined", {{"tooth_fdi", std::int64_t{17}}});
  const std::string done = add_item(p, procedures_["tooth"], 1, 85'000, "done", {{"tooth_fdi", std::int64_t{18}}});
  // An edit takes new surfaces but no tooth, so the tooth in the expected text is the one the item
  // already had. Surfaces are again put in order, "lb" becoming "BL". Declined items can be edited
  // and stay declined; done items cannot.
  struct Case {
    const char* what;
    std::string item;
    ItemUpdate input;
    const char* code;
    const char* stored;
  } cases[] = {
      {"per-tooth item drops surfaces", tooth_item, {.unit_price_pt = 70'000, .surfaces = std::string("MO"), .qty = 2},
       "ok", "16|-|-|2|70000|planned"},
      {"per-surface item without surfaces", surface_item, {.unit_price_pt = 1, .qty = 1}, "surfaces_required", ""},
      {"per-surface item with bad surfaces", surface_item, {.unit_price_pt = 1, .surfaces = std::string("Q"), .qty = 1},
       "invalid_surfaces", ""},
      {"per-surface item", surface_item, {.unit_price_pt = 1, .surfaces = std::string("lb"), .qty = 1}, "ok",
       "36|BL|-|1|1|in_progress"},
      {"a declined item stays declined", declined, {.unit_price_pt = 0, .qty = 999}, "ok", "17|-|-|999|0|declined"},
      {"a done item", done, {.unit_price_pt = 0, .qty = 1}, "item_done", ""},
      {"qty 0", tooth_item, {.unit_price_pt = 1, .qty = 0}, "invalid_quantity", ""},
      {"a negative price", tooth_item, {.unit_price_pt = -5, .qty = 1}, "invalid_price", ""},
      {"another plan's phase", tooth_item, {.phase_id = std::string("no-such-phase"), .unit_price_pt = 1, .qty = 1},
       "invalid_phase", ""},
      {"an unknown item", "no-such-item", {.unit_price_pt = 1, .qty = 1}, "not found", ""},
  };
  for (const auto& c : cases) {
    // Read just before the edit, because cases share items: tooth_item is already at quantity 2
    // and price 70000 when its refused edits come. The unknown id has no row to read.
    const std::string before = c.item == "no-such-item" ? "" : item_columns(c.item);
    EXPECT_EQ(outcome(edit(c.item, c.input)), c.code) << c.what;
    if (std::string(c.code) == "ok") {
      EXPECT_EQ(item_columns(c.item), c.stored) << c.what;
    } else if (!before.empty()) {
      EXPECT_EQ(item_columns(c.item), before) << c.what;
    }
  }
  // tooth_item is still planned, so the refusal that follows comes from the plan's status and not
  // from the item's.
  set_column("treatment_plans", p, {{"status", std::string("completed")}});
  EXPECT_EQ(outcome(edit(tooth_item, {.unit_price_pt = 1, .qty = 1})), "plan_closed");
}

// The three texts are replaced together: a field left out of the input is cleared, not kept. No
// status stops this, and the status itself does not change.
TEST_F(PlanEditsTest, EditingAPlanWritesAllThreeTextsAtAnyStatus) {
  const std::string p = add_plan(patient_, "completed");
  // The values are title, notes and doctor in that order, with spaces that must be trimmed. No
  // doctor "doc-1" is added in this test, and the update is still expected to succeed.
  auto full = as(owner(), [&](WriteTx& tx) {
    return update_plan(tx, p, {std::string(" Title "), std::string(" Notes "), std::string(" doc-1 ")});
  });
  ASSERT_EQ(outcome(full), "ok");
  EXPECT_EQ(plan(p).notes, "Notes");
  EXPECT_EQ(plan(p).doctor_id, "doc-1");
  // Gives the title only, which must empty the notes and the doctor written just before.
  ASSERT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return update_plan(tx, p, {std::string("Only a title")}); })), "ok");
  const TreatmentPlan after = plan(p);
  EXPECT_EQ(after.title, "Only a title");
  EXPECT_EQ(after.notes, std::nullopt);
  EXPECT_EQ(after.doctor_id, std::nullopt);
  EXPECT_EQ(after.status, PlanStatus::Completed);
  EXPECT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return update_plan(tx, "no-such-plan", {}); })), "not found");
}

// There is no trimming and no folding of case, which is why the item cases above refuse "Upper"
// and " lower" as arch_required.
TEST(ParseArch, OnlyTheExactWords) {
  EXPECT_EQ(parse_arch("upper"), PlanArch::Upper);
  EXPECT_EQ(parse_arch("lower"), PlanArch::Lower);
  for (const char* t : {"Upper", "LOWER", " upper", "", "mouth"}) EXPECT_EQ(parse_arch(t), std::nullopt) << t;
}

}  // namespace
}  // namespace vx::db::testing
