#include "vx/db/clinical/plan_targets.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "clinical_fixture.hpp"

namespace vx::db::testing {
namespace {

PlanItem item_on(std::optional<std::uint8_t> tooth, std::optional<std::string> arch, std::uint32_t qty,
                 std::int64_t price, ItemStatus status = ItemStatus::Planned) {
  PlanItem i;
  i.tooth = tooth;
  i.arch = std::move(arch);
  i.qty = qty;
  i.unit_price_pt = price;
  i.status = status;
  return i;
}

std::vector<TargetGroup> groups_of(const std::vector<PlanItem>& items) {
  auto sums = sum_by_target(plan_target_lines(items));
  EXPECT_TRUE(sums) << db_error_display(sums.error());
  return sums ? target_groups_from_sums(*sums) : std::vector<TargetGroup>{};
}

std::vector<std::string> keys(const std::vector<TargetGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.push_back(g.key);
  return out;
}

TEST(PlanTargets, GroupsComeInTargetOrder) {
  const auto groups = groups_of({
      item_on(46, {}, 1, 100),
      item_on({}, std::string("lower"), 1, 100),
      item_on(11, {}, 1, 100),
      item_on({}, {}, 1, 100),
      item_on(36, {}, 1, 100),
      item_on({}, std::string("upper"), 1, 100),
      item_on({}, std::string("Upper"), 1, 100),  // not exactly an arch: the whole mouth
  });
  EXPECT_EQ(keys(groups),
            (std::vector<std::string>{"tooth:11", "tooth:36", "tooth:46", "arch:upper", "arch:lower", "mouth"}));
  EXPECT_EQ(groups[0].tooth, std::optional<std::uint8_t>(11));
  EXPECT_EQ(groups[0].arch, std::nullopt);
  EXPECT_EQ(groups[3].arch, "upper");
  EXPECT_EQ(groups[3].tooth, std::nullopt);
  EXPECT_EQ(groups[5].totals.items, 2u);
}

TEST(PlanTargets, EachGroupSumsItsCountedItems) {
  struct Case {
    const char* what;
    std::vector<PlanItem> items;
    std::vector<std::string> keys;
    PlanTotals first;
  } cases[] = {
      {"no items", {}, {}, {}},
      {"only declined", {item_on(24, {}, 1, 500, ItemStatus::Declined)}, {}, {}},
      {"two on one tooth",
       {item_on(16, {}, 1, 40'000), item_on(16, {}, 2, 15'000, ItemStatus::Done)},
       {"tooth:16"},
       {70'000, 30'000, 40'000, 2, 1}},
      {"a tooth wins over its arch", {item_on(21, std::string("upper"), 1, 900)}, {"tooth:21"}, {900, 0, 900, 1, 0}},
      {"a declined item leaves its tooth out",
       {item_on(24, {}, 1, 500, ItemStatus::Declined), item_on({}, {}, 1, 700, ItemStatus::InProgress)},
       {"mouth"},
       {700, 0, 700, 1, 0}},
  };
  for (const auto& c : cases) {
    const auto groups = groups_of(c.items);
    EXPECT_EQ(keys(groups), c.keys) << c.what;
    if (!groups.empty()) {
      EXPECT_EQ(groups[0].totals, c.first) << c.what;
    }
  }
  const auto max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(outcome(sum_by_target(plan_target_lines({item_on(16, {}, 2, max / 2 + 1)}))), "amount_too_large");
  EXPECT_EQ(outcome(sum_by_target(plan_target_lines({item_on(16, {}, 1, max), item_on(16, {}, 1, 1)}))),
            "amount_too_large");
  // A group that overflows while the other targets fit still fails the whole sum.
  EXPECT_EQ(outcome(sum_by_target(plan_target_lines({item_on(11, {}, 1, 1), item_on(16, {}, 1, max),
                                                     item_on(16, {}, 1, max, ItemStatus::Done)}))),
            "amount_too_large");
}

class PlanTargetsOnPlans : public ClinicalFixture {};

TEST_F(PlanTargetsOnPlans, GroupsAddUpToThePlanTotals) {
  const std::string patient = add_patient();
  const std::string tooth = add_procedure("tooth");
  const std::string arch = add_procedure("arch");
  const std::string mouth = add_procedure("mouth");
  struct Item {
    std::string procedure;
    ColumnValues place;
    std::int64_t qty;
    std::optional<std::int64_t> price;
    const char* status;
  };
  const std::vector<std::vector<Item>> fixtures = {
      {},
      {{tooth, {{"tooth_fdi", std::int64_t{46}}}, 1, 85'000, "planned"},
       {tooth, {{"tooth_fdi", std::int64_t{11}}}, 2, 15'000, "done"},
       {tooth, {{"tooth_fdi", std::int64_t{36}}}, 1, std::nullopt, "in_progress"},
       {arch, {{"arch", std::string("upper")}}, 1, 120'000, "declined"},
       {arch, {{"arch", std::string("lower")}}, 3, 20'000, "done"},
       {mouth, {}, 1, 30'000, "planned"}},
      {{tooth, {{"tooth_fdi", std::int64_t{16}}}, 1, 40'000, "planned"},
       {tooth, {{"tooth_fdi", std::int64_t{16}}}, 2, 15'000, "done"},
       {tooth, {{"tooth_fdi", std::int64_t{24}}}, 1, 9'000, "declined"}},
  };
  for (std::size_t f = 0; f < fixtures.size(); ++f) {
    const std::string p = add_plan(patient, "accepted");
    for (const auto& i : fixtures[f]) add_item(p, i.procedure, i.qty, i.price, i.status, i.place);
    const TreatmentPlan loaded = plan(p);
    auto c = db_->lock_reader();
    auto items = plan_items_query(*c, p);
    ASSERT_TRUE(items);
    auto sums = sum_by_target(plan_target_lines(*items));
    ASSERT_TRUE(sums);
    PlanTotals added;
    for (const auto& g : target_groups_from_sums(*sums)) {
      added.planned_pt += g.totals.planned_pt;
      added.done_pt += g.totals.done_pt;
      added.remaining_pt += g.totals.remaining_pt;
      added.items += g.totals.items;
      added.done_items += g.totals.done_items;
    }
    EXPECT_EQ(added, loaded.totals) << "fixture " << f;
  }
}

}  // namespace
}  // namespace vx::db::testing
