/*
 * Checks how an instalment plan is made and later read back. A test fills an input for a visit, a
 * plan or an invoice, changes one or two things, and compares the outcome text or the stored rows.
 * The first tests cover the split, the order of the checks and the limit on the total. The later
 * ones store payments against instalments and work out states and sums for a given day, with sums
 * too large for the integer type last. One active plan per target is allowed, so tests cancel a
 * plan before making the next on the same target.
 */
#include "vx/db/billing/installments.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "payments_fixture.hpp"

namespace vx::db::testing {
namespace {

class InstallmentsTest : public PaymentsFixture {
 protected:
  // "amount@date" of each instalment of the stored plan.
  std::string parts_of(const std::string& plan) {
    // The inner query puts the rows in `seq` order before they are joined, so the text follows the
    // schedule.
    return q("SELECT group_concat(amount_pt || '@' || due_date, ' ') FROM (SELECT amount_pt, due_date FROM "
             "installments WHERE installment_plan_id = '" + plan + "' ORDER BY seq)");
  }
};

TEST_F(InstallmentsTest, AnEvenSplitGivesTheRemainderToTheLastPartAndCountsMonthsFromTheFirstDate) {
  add_invoice("issued", 100'000, visit_);
  // With no total given, the plan takes the 100,000 owed. Divided by 3 that is 33,333 with 1 left
  // over, which goes to the last part. Months are counted from 2025-01-31 each time: February is
  // cut to the 28th but March is the 31st again. Counting on from February would give 2025-03-28.
  auto three = make_plan(even(visit_, std::nullopt, 3));
  ASSERT_TRUE(three) << outcome(three);
  EXPECT_EQ(parts_of(*three), "33333@2025-01-31 33333@2025-02-28 33334@2025-03-31");
  // The coalesce returns the first value set among the plan, invoice and notes, so "none" proves
  // that all three are NULL.
  EXPECT_EQ(q("SELECT patient_id || ' ' || applies_to || ' ' || visit_id || ' ' || total_pt || ' ' || status || ' ' "
              "|| coalesce(plan_id, invoice_id, notes, 'none') FROM installment_plans WHERE id = '" + *three + "'"),
            patient_ + " visit " + visit_ + " 100000 active none");
  // The first plan must go before the second can be made, since both cover the same visit.
  ASSERT_TRUE(as(owner(), [&](WriteTx& tx) { return cancel_installment_plan(tx, *three); }));
  auto four = make_plan(even(visit_, std::nullopt, 4));
  ASSERT_TRUE(four) << outcome(four);
  EXPECT_EQ(parts_of(*four), "25000@2025-01-31 25000@2025-02-28 25000@2025-03-31 25000@2025-04-30");
}

TEST_F(InstallmentsTest, TheScheduleChecksRunInOrder) {
  add_invoice("issued", 100'000, visit_);
  using Parts = std::vector<InstallmentPartInput>;
  struct Case {
    const char* name;
    std::function<void(InstallmentInput&)> change;
    std::string want;
  };
  // Cases that break two rules at once pin down which check runs first: the count before the first
  // date, that date before the months, and a part's amount before the order of dates. An even
  // split takes 2 to 60 parts, 1 to 12 months apart. 5 in 10 parts would make parts of 0, and 59
  // steps of a year from 9999 leave the calendar. Explicit parts are checked on their own, and
  // their dates are not trimmed.
  const Case cases[] = {
      {"count 1", [](InstallmentInput& i) { i.count = 1; }, "invalid_installment_count"},
      {"no count", [](InstallmentInput& i) { i.count.reset(); }, "invalid_installment_count"},
      {"count 61", [](InstallmentInput& i) { i.count = 61; }, "invalid_installment_count"},
      {"count before the date", [](InstallmentInput& i) { i.count = 0; i.first_due.reset(); },
       "invalid_installment_count"},
      {"no first date", [](InstallmentInput& i) { i.first_due.reset(); }, "invalid_date"},
      {"the date before the months", [](InstallmentInput& i) { i.first_due = "2025-02-30"; i.every_months = 0; },
       "invalid_date"},
      {"months 0", [](InstallmentInput& i) { i.every_months = 0; }, "invalid_installment_count"},
      {"months 13", [](InstallmentInput& i) { i.every_months = 13; }, "invalid_installment_count"},
      {"a date leaving the calendar", [](InstallmentInput& i) { i.first_due = "9999-01-01"; i.count = 60; i.every_months = 12; },
       "invalid_date"},
      {"5 in 10", [](InstallmentInput& i) { i.total_pt = 5; i.count = 10; }, "invalid_amount"},
      {"empty parts whatever the count", [](InstallmentInput& i) { i.parts = Parts{}; }, "invalid_installment_count"},
      {"a part's date untrimmed", [](InstallmentInput& i) { i.total_pt = 10; i.parts = Parts{{" 2025-01-01", 10}}; },
       "invalid_date"},
      {"a zero part before the date order",
       [](InstallmentInput& i) { i.total_pt = 10; i.parts = Parts{{"2025-02-01", 0}, {"2025-01-01", 10}}; },
       "invalid_amount"},
      {"dates out of order",
       [](InstallmentInput& i) { i.total_pt = 10; i.parts = Parts{{"2025-02-01", 5}, {"2025-01-01", 5}}; },
       "installments_dates_order"},
      {"a sum other than the total", [](InstallmentInput& i) { i.total_pt = 10; i.parts = Parts{{"2025-01-01", 9}}; },
       "installments_sum_mismatch"},
  };
  for (const Case& c : cases) {
    // Every case starts from the same valid input, so the refusal comes from what the case
    // changed.
    InstallmentInput in = even(visit_, std::nullopt, 3);
    c.change(in);
    EXPECT_EQ(outcome(make_plan(in)), c.want) << c.name;
  }
  // Refused inputs must leave nothing behind, neither a plan nor some of its parts.
  EXPECT_EQ(qi("SELECT count(*) FROM installment_plans") + qi("SELECT count(*) FROM installments"), 0);

  // The limits that still pass. A single part is fine when it is written out, although an even
  // split into 1 is refused, and two parts may share a date.
  const std::vector<std::pair<const char*, std::function<void(InstallmentInput&)>>> accepted = {
      {"one explicit part of the total", [](InstallmentInput& i) { i.total_pt = 7; i.parts = Parts{{"2025-01-01", 7}}; }},
      {"equal dates", [](InstallmentInput& i) { i.total_pt = 8; i.parts = Parts{{"2025-01-01", 4}, {"2025-01-01", 4}}; }},
      {"60 parts a year apart", [](InstallmentInput& i) { i.count = 60; i.every_months = 12; i.total_pt = 600; }},
  };
  for (const auto& [name, change] : accepted) {
    InstallmentInput in = even(visit_, std::nullopt, 3);
    change(in);
    auto made = make_plan(in);
    EXPECT_TRUE(made) << name << ": " << outcome(made);
    // Without the cancel, the next accepted case would be refused because the visit already has a
    // plan.
    if (made) { ASSERT_TRUE(as(owner(), [&](WriteTx& tx) { return cancel_installment_plan(tx, *made); })); }
  }
}

TEST_F(InstallmentsTest, TheTargetAndTotalAreCheckedBeforeTheSchedule) {
  const std::string inv = add_invoice("issued", 1'000, visit_);
  const std::string settled = add_visit(patient_);
  // A draft charges nothing, so this visit owes 0 while still having an invoice. The draft also
  // serves the case for an invoice that is not issued.
  const std::string draft = add_invoice("draft", 500, settled);
  const std::string merged = add_patient({.merged_into = patient_});
  const std::string merged_visit = add_visit(merged);
  // The merged patient's visit owes 1,000, so the refusal cannot come from there being nothing
  // left to pay.
  add_invoice("issued", 1'000, merged_visit, {{"patient_id", merged}});
  struct Case {
    const char* name;
    std::function<void(InstallmentInput&)> change;
    std::string want;
  };
  // The cases with a count of 0 break the schedule too, and must still be refused for the target
  // or the total. `visit_` owes 1,000, so a total of 1,001 is one above the limit.
  const Case cases[] = {
      {"a blank visit", [](InstallmentInput& i) { i.visit_id = " "; i.count = 0; }, "visit_required"},
      {"a plan without its id", [&](InstallmentInput& i) { i.applies_to = InstallmentTarget::Plan; i.plan_id.reset(); },
       "plan_required"},
      {"an invoice without its id", [](InstallmentInput& i) { i.applies_to = InstallmentTarget::Invoice; },
       "invoice_required"},
      {"an unknown visit", [](InstallmentInput& i) { i.visit_id = "nope"; }, "not found"},
      {"an unknown invoice", [](InstallmentInput& i) { i.applies_to = InstallmentTarget::Invoice; i.invoice_id = "x"; },
       "not found"},
      {"a draft invoice", [&](InstallmentInput& i) { i.applies_to = InstallmentTarget::Invoice; i.invoice_id = draft; },
       "invoice_not_issued"},
      {"a merged patient", [&](InstallmentInput& i) { i.visit_id = merged_visit; }, "patient_merged"},
      {"nothing remaining", [&](InstallmentInput& i) { i.visit_id = settled; }, "invalid_installment_total"},
      {"nothing remaining with a total", [&](InstallmentInput& i) { i.visit_id = settled; i.total_pt = 10; },
       "invalid_installment_total"},
      {"a total of 0", [](InstallmentInput& i) { i.total_pt = 0; }, "invalid_installment_total"},
      {"a total above the limit", [](InstallmentInput& i) { i.total_pt = 1'001; i.count = 0; },
       "invalid_installment_total"},
  };
  for (const Case& c : cases) {
    InstallmentInput in = even(visit_, std::nullopt, 3);
    c.change(in);
    EXPECT_EQ(outcome(make_plan(in)), c.want) << c.name;
  }
  (void)inv;
}

TEST_F(InstallmentsTest, AnInvoicePlanIsCappedByItsBucketAndStandsBesideTheBucketsPlan) {
  const std::string inv = add_invoice("issued", 1'000, visit_);
  auto invoice_plan = [&](std::optional<std::int64_t> total) {
    // The input still carries the visit id, but an invoice plan must ignore it: the stored row is
    // expected to have no visit. The spaces around the invoice id must be trimmed away.
    InstallmentInput in = even(visit_, total, 2);
    in.applies_to = InstallmentTarget::Invoice;
    in.invoice_id = " " + inv + " ";
    return in;
  };
  add_invoice("issued", 4'000, visit_);  // the bucket owes 5,000: the invoice's own total is the limit
  EXPECT_EQ(outcome(make_plan(invoice_plan(1'001))), "invalid_installment_total");
  // The bucket had 1,000 + 4,000 charged, so 400 is left. That is below the invoice's own 1,000
  // and becomes the limit.
  add_payment("visit", visit_, 4'600);  // now it owes 400
  EXPECT_EQ(outcome(make_plan(invoice_plan(401))), "invalid_installment_total");
  // With no total given, the plan takes the whole limit of 400, not the invoice's 1,000.
  auto capped = make_plan(invoice_plan(std::nullopt));
  ASSERT_TRUE(capped) << outcome(capped);
  EXPECT_EQ(q("SELECT total_pt || ' ' || invoice_id || ' ' || coalesce(visit_id, 'NULL') FROM installment_plans"),
            "400 " + inv + " NULL");
  // 100 is within the limit, so only the plan already standing on this invoice can refuse it.
  EXPECT_EQ(outcome(make_plan(invoice_plan(100))), "installments_exist");
  // The plan on the invoice does not block one on its visit; a second plan on the visit is
  // refused.
  auto bucket = make_plan(even(visit_, std::nullopt, 2));
  EXPECT_TRUE(bucket) << outcome(bucket);
  EXPECT_EQ(outcome(make_plan(even(visit_, std::nullopt, 2))), "installments_exist");
  // A cancelled plan no longer holds its place, so the visit can have a new one.
  ASSERT_TRUE(as(owner(), [&](WriteTx& tx) { return cancel_installment_plan(tx, *bucket); }));
  EXPECT_EQ(outcome(make_plan(even(visit_, std::nullopt, 2))), "ok");
  auto gone = as(owner(), [&](WriteTx& tx) { return cancel_installment_plan(tx, "nope"); });
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is(DbErrorKind::NotFound));
}

TEST_F(InstallmentsTest, StatesAndSumsAreWorkedOutAgainstTheDayGiven) {
  add_invoice("issued", 100'000, visit_);
  InstallmentInput in;
  in.visit_id = visit_;
  in.total_pt = 3'100;
  in.notes = "  by agreement ";
  // Pairs of parts due the day before, on and after 2025-03-10, so that each side of the boundary
  // has one part with and one without payments kept. They add up to the total of 3,100.
  in.parts = std::vector<InstallmentPartInput>{{"2025-03-09", 500}, {"2025-03-09", 500}, {"2025-03-10", 500},
                                               {"2025-03-10", 500}, {"2025-03-11", 500}, {"2025-03-11", 600}};
  auto plan = make_plan(in);
  ASSERT_TRUE(plan) << outcome(plan);
  const auto ids = q("SELECT group_concat(id, ' ') FROM (SELECT id FROM installments ORDER BY seq)");
  std::vector<std::string> part;
  // Ids are 36 characters long with one space between them, so each one starts 37 after the last.
  for (std::size_t at = 0; at < ids.size(); at += 37) part.push_back(ids.substr(at, 36));
  ASSERT_EQ(part.size(), 6u);
  stored_payment(visit_, part[1], 200);            // due yesterday, part paid
  stored_payment(visit_, part[3], 700);            // due today, paid above its amount
  const auto p = stored_payment(visit_, part[4], 300);  // a payment and its reversal
  insert("payments", {{"applies_to", std::string("visit")}, {"visit_id", visit_}, {"installment_id", part[4]},
                      {"amount_pt", std::int64_t{-300}}, {"method_id", cash_}, {"received_at", now()},
                      {"reverses_id", p}});
  stored_payment(visit_, part[5], 100);            // not due yet, part paid

  // Worked out for 2025-03-10. A part past its date is overdue even when partly paid, and one due
  // that day is not. Paid is 200 + 500 + 0 + 100 = 800: the 700 on part 4 counts only up to its
  // 500, and the reversed 300 cancels out. Overdue is 500 + 300, which happens to be 800 as well.
  const auto rec = load_plan_record(*plan, "2025-03-10");
  std::string states;
  for (const auto& i : rec.installments)
    states += std::to_string(i.seq) + ":" + std::string(installment_state_text(i.state)) + ":" +
              std::to_string(i.paid_pt) + " ";
  EXPECT_EQ(states, "1:overdue:0 2:overdue:200 3:upcoming:0 4:paid:500 5:upcoming:0 6:partial:100 ");
  EXPECT_EQ(rec.paid_pt, 800);
  EXPECT_EQ(rec.overdue_pt, 800);
  EXPECT_EQ(rec.notes.value_or(""), "by agreement");
  EXPECT_TRUE(rec.active);
  EXPECT_EQ(rec.patient_id, patient_);

  // The same payments a day later: the reversed part is overdue in full.
  const auto later = load_plan_record(*plan, "2025-03-12");
  EXPECT_EQ(later.overdue_pt, 500 + 300 + 500 + 500 + 500);
  auto c = db_->lock_reader();
  auto missing = load_installment(*c, "nope", "2025-03-10");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(DbErrorKind::NotFound));
}

TEST_F(InstallmentsTest, APatientsPlansListActiveOnesFirstEachNewestFirst) {
  add_invoice("issued", 100'000, visit_);
  const std::string plan_bucket = add_plan(patient_, "accepted");
  // Gives the plan bucket 9,000 to split, so that plans can be made on two different targets. It
  // starts as a draft and is then issued through a remote change.
  insert("invoices", {{"patient_id", patient_}, {"applies_to", std::string("plan")}, {"plan_id", plan_bucket},
                      {"status", std::string("draft")}, {"total_pt", std::int64_t{9'000}}});
  apply_as_remote("UPDATE invoices SET status = 'issued', invoice_number = 'R-0009' WHERE plan_id = '" + plan_bucket + "'");
  std::vector<std::string> made;
  for (int i = 0; i < 3; ++i) {
    // Moves the clock on before each plan, so that their times differ and newest first has one
    // clear answer.
    set_now(now() + 1'000);
    // The second plan is on the visit, the first and third on the plan bucket. For those two the
    // id passed as the visit is not used, because the target is switched to the plan.
    InstallmentInput in = i == 1 ? even(visit_, 100, 2) : even(plan_bucket, 100, 2);
    if (i != 1) {
      in.applies_to = InstallmentTarget::Plan;
      in.plan_id = plan_bucket;
    }
    auto r = make_plan(in);
    ASSERT_TRUE(r) << outcome(r);
    made.push_back(*r);
    // The first plan is cancelled at once, both to free the bucket for the third and to leave a
    // cancelled plan in the list.
    if (i == 0) { ASSERT_TRUE(as(owner(), [&](WriteTx& tx) { return cancel_installment_plan(tx, *r); })); }
  }
  auto c = db_->lock_reader();
  auto list = installment_plans_for_patient(*c, patient_, "2025-03-10");
  ASSERT_TRUE(list) << outcome(list);
  // The order comes from this separate step; the test does not rely on the order in which the
  // plans are read.
  sort_installment_rows(*list);
  std::vector<std::string> order;
  for (const auto& p : *list) order.push_back(p.id);
  // Newest first alone gives this order too, so the next check confirms that the last one is the
  // cancelled plan.
  EXPECT_EQ(order, (std::vector<std::string>{made[2], made[1], made[0]}));
  EXPECT_FALSE(list->back().active);
  EXPECT_EQ(list->back().overdue_pt, 100);  // a cancelled plan still has its sums
  EXPECT_EQ(list->front().applies_to, InstallmentTarget::Plan);
}

TEST_F(InstallmentsTest, SumsThatLeaveTheIntegerRangeAreRefused) {
  const auto big = std::numeric_limits<std::int64_t>::max();
  // The rows are stored directly, because two parts of the largest integer could never add up to
  // the plan's total in a checked input.
  const std::string plan = insert("installment_plans", {{"patient_id", patient_}, {"applies_to", std::string("visit")},
                                                        {"visit_id", visit_}, {"total_pt", big},
                                                        {"status", std::string("active")}});
  const std::string a = insert("installments", {{"installment_plan_id", plan}, {"seq", std::int64_t{1}},
                                                {"due_date", std::string("2025-01-01")}, {"amount_pt", big}});
  const std::string b = insert("installments", {{"installment_plan_id", plan}, {"seq", std::int64_t{2}},
                                                {"due_date", std::string("2025-01-01")}, {"amount_pt", big}});
  {
    // Before the due dates there is nothing to add up, so the plan loads. After them, the two
    // overdue amounts together leave the integer range. The block releases the reader before the
    // payments are written.
    auto c = db_->lock_reader();
    EXPECT_EQ(outcome(load_installment_plan(*c, plan, "2024-01-01")), "ok");  // nothing due, nothing paid
    EXPECT_EQ(outcome(load_installment_plan(*c, plan, "2026-01-01")), "amount_too_large");  // both overdue
  }
  // The largest integer plus 1 overflows the paid sum. The day asked for is before both due dates,
  // so the refusal cannot come from the overdue sum.
  stored_payment(visit_, a, big);
  stored_payment(visit_, b, 1);
  auto c = db_->lock_reader();
  EXPECT_EQ(outcome(load_installment_plan(*c, plan, "2024-01-01")), "amount_too_large");  // both paid in part
}

}  // namespace
}  // namespace vx::db::testing
