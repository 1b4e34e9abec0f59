#include "vx/db/clinical/plan_status.hpp"

#include <gtest/gtest.h>

#include "clinical_fixture.hpp"

namespace vx::db::testing {
namespace {

class PlanStatusTest : public ClinicalFixture {
 protected:
  void SetUp() override {
    ClinicalFixture::SetUp();
    patient_ = add_patient();
    procedure_ = add_procedure("tooth");
  }

  template <class F>
  DbResult<void> run(F&& work) {
    return as(owner(), std::forward<F>(work));
  }
  std::string status_of(const std::string& table, const std::string& id) { return col(table, id, "status"); }

  std::string patient_;
  std::string procedure_;
};

TEST_F(PlanStatusTest, PlanMovesFollowTheTransitionTable) {
  constexpr std::int64_t kEarlier = 123;
  struct Case {
    const char* from;
    std::vector<const char*> items;  // statuses of the plan's items
    PlanStatus to;
    const char* code;
    const char* accepted_at;  // after the call: "now", "NULL" or the earlier value
  } cases[] = {
      {"draft", {}, PlanStatus::Draft, "invalid_transition", "123"},
      {"draft", {}, PlanStatus::Accepted, "ok", "now"},
      {"draft", {"done"}, PlanStatus::Completed, "invalid_transition", "123"},
      {"draft", {}, PlanStatus::Cancelled, "ok", "123"},
      {"accepted", {"planned", "declined"}, PlanStatus::Draft, "ok", "NULL"},
      {"accepted", {"done", "planned"}, PlanStatus::Draft, "plan_has_progress", "123"},
      {"accepted", {}, PlanStatus::Accepted, "invalid_transition", "123"},
      {"accepted", {"done", "declined"}, PlanStatus::Completed, "ok", "123"},
      {"accepted", {"done", "in_progress"}, PlanStatus::Completed, "plan_not_finished", "123"},
      {"accepted", {}, PlanStatus::Completed, "plan_not_finished", "123"},
      {"accepted", {"declined"}, PlanStatus::Completed, "plan_not_finished", "123"},
      {"accepted", {"done"}, PlanStatus::Cancelled, "ok", "123"},
      {"completed", {"done"}, PlanStatus::Draft, "invalid_transition", "123"},
      {"completed", {"done"}, PlanStatus::Accepted, "ok", "123"},
      {"completed", {"done"}, PlanStatus::Completed, "invalid_transition", "123"},
      {"completed", {"done"}, PlanStatus::Cancelled, "invalid_transition", "123"},
      {"cancelled", {}, PlanStatus::Draft, "ok", "NULL"},
      {"cancelled", {}, PlanStatus::Accepted, "invalid_transition", "123"},
      {"cancelled", {}, PlanStatus::Completed, "invalid_transition", "123"},
      {"cancelled", {}, PlanStatus::Cancelled, "invalid_transition", "123"},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.from) + " to " + std::string(plan_status_text(c.to));
    const std::string p = add_plan(patient_, c.from);
    set_column("treatment_plans", p, {{"accepted_at", kEarlier}});
    for (const char* s : c.items) add_item(p, procedure_, 1, 1'000, s);
    set_now(now() + 1'000);
    EXPECT_EQ(outcome(run([&](WriteTx& tx) { return set_plan_status(tx, p, c.to); })), c.code) << label;
    const std::string expected_status = std::string(c.code) == "ok" ? std::string(plan_status_text(c.to)) : c.from;
    EXPECT_EQ(status_of("treatment_plans", p), expected_status) << label;
    const std::string expected_at = std::string(c.accepted_at) == "now" ? std::to_string(now()) : c.accepted_at;
    EXPECT_EQ(col("treatment_plans", p, "accepted_at"), expected_at) << label;
  }
  EXPECT_EQ(outcome(run([&](WriteTx& tx) { return set_plan_status(tx, "no-such-plan", PlanStatus::Accepted); })),
            "not found");
}

TEST_F(PlanStatusTest, ItemMovesPointToTheirOperation) {
  const char* const statuses[] = {"planned", "in_progress", "done", "declined"};
  const ItemStatus targets[] = {ItemStatus::Planned, ItemStatus::InProgress, ItemStatus::Done, ItemStatus::Declined};
  // Row: from; column: to, in the order of `targets`.
  const char* const expected[4][4] = {
      {"invalid_transition", "ok", "use_complete", "use_decline"},
      {"ok", "invalid_transition", "use_complete", "use_decline"},
      {"use_complete", "invalid_transition", "invalid_transition", "invalid_transition"},
      {"use_decline", "invalid_transition", "invalid_transition", "invalid_transition"},
  };
  const std::string p = add_plan(patient_, "accepted");
  for (int from = 0; from < 4; ++from)
    for (int to = 0; to < 4; ++to) {
      const std::string item = add_item(p, procedure_, 1, 1'000, statuses[from]);
      const std::string label = std::string(statuses[from]) + " to " + std::string(item_status_text(targets[to]));
      EXPECT_EQ(outcome(run([&](WriteTx& tx) { return set_plan_item_status(tx, item, targets[to]); })),
                expected[from][to])
          << label;
      EXPECT_EQ(status_of("treatment_plan_items", item),
                std::string(expected[from][to]) == "ok" ? item_status_text(targets[to]) : statuses[from])
          << label;
    }
  for (const char* closed : {"completed", "cancelled"}) {
    const std::string q = add_plan(patient_, closed);
    const std::string item = add_item(q, procedure_, 1, 1'000);
    EXPECT_EQ(outcome(run([&](WriteTx& tx) { return set_plan_item_status(tx, item, ItemStatus::InProgress); })),
              "plan_closed")
        << closed;
  }
}

TEST_F(PlanStatusTest, DeclineDatesAreTheGivenDayOrTheClinicsToday) {
  const std::string p = add_plan(patient_, "accepted");
  set_now(kClinicalStart + 23 * kHour + 30 * 60'000);  // 23:30 UTC, already the next day in Cairo
  struct Case {
    std::optional<std::string> date;
    const char* code;
    const char* stored;
  } cases[] = {{std::string(" 2025-03-07 "), "ok", "2025-03-07"},
               {std::string("2025-02-30"), "invalid_date", "NULL"},
               {std::string("07/03/2025"), "invalid_date", "NULL"},
               {std::nullopt, "ok", "2030-01-16"},
               {std::string("   "), "ok", "2030-01-16"}};
  for (const auto& c : cases) {
    const std::string item = add_item(p, procedure_, 1, 1'000);
    add_item(p, procedure_, 1, 1'000);  // keeps the plan open
    EXPECT_EQ(outcome(run([&](WriteTx& tx) { return decline_plan_item(tx, item, {c.date, std::string(" cost ")}); })),
              c.code)
        << c.date.value_or("none");
    EXPECT_EQ(col("treatment_plan_items", item, "declined_on"), c.stored) << c.date.value_or("none");
    if (std::string(c.code) == "ok") {
      EXPECT_EQ(col("treatment_plan_items", item, "declined_reason"), "cost");
    }
  }
}

TEST_F(PlanStatusTest, DecliningAndReconsideringMoveThePlanButRemovalDoesNot) {
  const std::string p = add_plan(patient_, "accepted");
  add_item(p, procedure_, 1, 1'000, "done");
  const std::string last = add_item(p, procedure_, 1, 1'000);
  ASSERT_EQ(outcome(run([&](WriteTx& tx) { return decline_plan_item(tx, last, {}); })), "ok");
  EXPECT_EQ(status_of("treatment_plans", p), "completed");
  EXPECT_EQ(outcome(run([&](WriteTx& tx) { return decline_plan_item(tx, last, {}); })), "plan_closed");
  ASSERT_EQ(outcome(run([&](WriteTx& tx) { return reconsider_plan_item(tx, last); })), "ok");
  EXPECT_EQ(status_of("treatment_plans", p), "accepted");
  EXPECT_EQ(status_of("treatment_plan_items", last), "planned");
  EXPECT_EQ(col("treatment_plan_items", last, "declined_on"), "NULL");
  EXPECT_EQ(outcome(run([&](WriteTx& tx) { return reconsider_plan_item(tx, last); })), "invalid_transition");

  ASSERT_EQ(outcome(run([&](WriteTx& tx) { return remove_plan_item(tx, last); })), "ok");
  EXPECT_EQ(status_of("treatment_plans", p), "accepted");
  EXPECT_EQ(plan(p).totals.items, 1u);
}

TEST_F(PlanStatusTest, RefreshLeavesDraftsCancelledAndEmptyAcceptedPlans) {
  struct Case {
    const char* status;
    std::vector<const char*> items;
    const char* after;
  } cases[] = {{"draft", {"done"}, "draft"},          {"cancelled", {"done"}, "cancelled"},
               {"accepted", {"declined"}, "accepted"}, {"accepted", {"done", "done"}, "completed"},
               {"completed", {}, "accepted"},         {"completed", {"done", "planned"}, "accepted"},
               {"completed", {"done"}, "completed"}};
  for (const auto& c : cases) {
    const std::string p = add_plan(patient_, c.status);
    for (const char* s : c.items) add_item(p, procedure_, 1, 1'000, s);
    ASSERT_EQ(outcome(run([&](WriteTx& tx) { return refresh_plan_completion(tx, p); })), "ok") << c.status;
    EXPECT_EQ(status_of("treatment_plans", p), c.after) << c.status << " with " << c.items.size() << " items";
  }
}

TEST_F(PlanStatusTest, RemovalAndDeletionRespectDoneWork) {
  const std::string p = add_plan(patient_, "accepted");
  const std::string done = add_item(p, procedure_, 1, 1'000, "done");
  const std::string declined = add_item(p, procedure_, 1, 1'000, "declined");
  EXPECT_EQ(outcome(run([&](WriteTx& tx) { return remove_plan_item(tx, done); })), "item_done");
  EXPECT_EQ(outcome(run([&](WriteTx& tx) { return remove_plan_item(tx, declined); })), "ok");
  EXPECT_EQ(outcome(run([&](WriteTx& tx) { return delete_plan(tx, p); })), "plan_has_progress");

  const std::string closed = add_plan(patient_, "completed");
  const std::string closed_item = add_item(closed, procedure_, 1, 1'000);
  EXPECT_EQ(outcome(run([&](WriteTx& tx) { return remove_plan_item(tx, closed_item); })), "plan_closed");

  const std::string cancelled = add_plan(patient_, "cancelled");
  const std::string kept = add_item(cancelled, procedure_, 1, 1'000);
  ASSERT_EQ(outcome(run([&](WriteTx& tx) { return delete_plan(tx, cancelled); })), "ok");
  EXPECT_EQ(col("treatment_plan_items", kept, "deleted_at"), "NULL");
  EXPECT_EQ(outcome(run([&](WriteTx& tx) { return reconsider_plan_item(tx, kept); })), "invalid_transition");
  EXPECT_EQ(outcome(run([&](WriteTx& tx) { return remove_plan_item(tx, kept); })), "not found");
}

}  // namespace
}  // namespace vx::db::testing
