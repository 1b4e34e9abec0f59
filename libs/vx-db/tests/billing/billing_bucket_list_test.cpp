/*
 * Checks the list of a patient's billing buckets: which visits and plans appear, in what order,
 * and with which sums. Every test stores or issues invoices, payments and instalment plans, reads
 * the list for a fixed day, and compares each row as one line of text. Ids are compared separately
 * where two buckets could give the same text. The cases also cover an instalment plan whose
 * invoice is gone and an invoice corrected after it was paid.
 */
#include "vx/db/billing/billing_bucket_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payments_fixture.hpp"
#include "vx/db/billing/invoice_issuing.hpp"

namespace vx::db::testing {
namespace {

class BillingBucketListTest : public PaymentsFixture {
 protected:
  // The result is handed back unchecked, because one test expects the list to fail.
  DbResult<std::vector<BillingBucket>> list(const std::string& today = "2025-03-10") {
    auto c = db_->lock_reader();
    return list_billing_buckets(*c, patient_, today);
  }
  // A row reads "kind date title charged/paid/remaining", then paid or owing, `n` for the invoice
  // count, `o` for the overdue sum, and "plan" when there are instalments. A missing date or title
  // shows as "-".
  static std::string text(const BillingBucket& b) {
    return std::string(applies_to_text(b.applies_to)) + " " + b.visit_date.value_or("-") + " " +
           b.plan_title.value_or("-") + " " + std::to_string(b.charged_pt) + "/" + std::to_string(b.paid_pt) + "/" +
           std::to_string(b.remaining_pt) + (b.fully_paid ? " paid" : " owing") + " n" +
           std::to_string(b.invoice_count) + " o" + std::to_string(b.overdue_pt) + (b.has_installments ? " plan" : "");
  }
  // No title is stored as NULL, not as an empty string, so the sort meets a real missing value.
  std::string plan_titled(const std::optional<std::string>& title) {
    const std::string id = add_plan(patient_, "accepted");
    set_column("treatment_plans", id, {{"title", title ? SqlValue{*title} : SqlValue{}}});
    return id;
  }
};

TEST_F(BillingBucketListTest, DatedVisitsComeNewestFirstThenPlansByTitleWithNoneFirst) {
  const std::string third = add_visit(patient_, {{"visit_date", std::string("2025-03-03")}});
  const std::string fifth = add_visit(patient_, {{"visit_date", std::string("2025-03-05")}});
  // This visit gets only a draft invoice, so a single row for that date is expected. The text
  // cannot tell the two visits apart, which is why the id of the first row is checked as well.
  set_column("visits", visit_, {{"visit_date", std::string("2025-03-05")}});  // same date as `fifth`
  // Created out of title order, so the expected order can only come from the sort.
  const std::string b = plan_titled("B"), untitled = plan_titled(std::nullopt), a = plan_titled("A");
  for (const auto& v : {third, fifth}) add_invoice("issued", 100, v);
  for (const auto& p : {b, untitled, a}) add_payment("plan", p, 10);
  add_invoice("draft", 500, visit_);  // a draft makes no bucket
  // Another patient's charged visit must stay out of the list.
  const std::string other_patient = add_patient();
  add_invoice("issued", 100, add_visit(other_patient), {{"patient_id", other_patient}});

  auto rows = list();
  ASSERT_TRUE(rows) << outcome(rows);
  std::vector<std::string> got;
  for (const auto& r : *rows) got.push_back(text(r));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "visit 2025-03-05 - 100/0/100 owing n1 o0", "visit 2025-03-03 - 100/0/100 owing n1 o0",
                     "plan - - 0/10/0 owing n0 o0", "plan - A 0/10/0 owing n0 o0", "plan - B 0/10/0 owing n0 o0"}));
  EXPECT_EQ((*rows)[0].id, fifth);
  EXPECT_EQ((*rows)[2].id, untitled);
}

TEST_F(BillingBucketListTest, InstalmentPlansCoverTheirOwnBucketAndAMissingInvoiceFailsTheList) {
  const std::string other = add_visit(patient_);
  const std::string inv = add_invoice("issued", 1'000, visit_);
  add_invoice("issued", 400, other);
  add_payment("visit", other, 500);  // overpaid
  // One plan covers the invoice and the next one the visit it belongs to; both add to the overdue
  // sum of the same visit bucket.
  InstallmentInput by_invoice = even(visit_, 600, 2, "2025-03-01");
  by_invoice.applies_to = InstallmentTarget::Invoice;
  by_invoice.invoice_id = inv;
  ASSERT_TRUE(make_plan(by_invoice));
  ASSERT_TRUE(make_plan(even(visit_, 400, 2, "2025-02-01")));
  auto rows = list();
  ASSERT_TRUE(rows) << outcome(rows);
  ASSERT_EQ(rows->size(), 2u);
  // Both visits carry the same default date, so the row is picked by id and not by position.
  const auto& mine = (*rows)[0].id == visit_ ? (*rows)[0] : (*rows)[1];
  const auto& overpaid = (*rows)[0].id == visit_ ? (*rows)[1] : (*rows)[0];
  // 300 of the invoice plan and 400 of the visit plan are due before the 10th.
  EXPECT_EQ(text(mine), "visit 2030-01-15 - 1000/0/1000 owing n1 o700 plan");
  EXPECT_EQ(text(overpaid), "visit 2030-01-15 - 400/500/0 paid n1 o0");

  // The instalment plan still points at the invoice. The whole list then fails instead of leaving
  // out that plan's overdue sum. The delete goes in as a remote change because a local delete of
  // an issued invoice is refused.
  apply_as_remote("UPDATE invoices SET deleted_at = 1 WHERE id = '" + inv + "'");
  EXPECT_EQ(outcome(list()), "not found");
}

TEST_F(BillingBucketListTest, ACorrectedInvoiceLeavesItsPaidBucketListedWithNothingCharged) {
  const std::string inv = add_invoice("draft", 0, visit_);
  insert("invoice_lines", {{"invoice_id", inv}, {"description_en", std::string("Crown")}, {"qty", std::int64_t{1}},
                           {"unit_price_pt", std::int64_t{100'000}}});
  ASSERT_TRUE(as(owner(), [&](WriteTx& tx) { return issue_invoice(tx, inv, false); }));
  // With no total given, the plan takes all 100,000 that the bucket owes at this point. Both
  // dates, 2025-01-31 and 2025-02-28, lie before the day of the list.
  ASSERT_TRUE(make_plan(even(visit_, std::nullopt, 2, "2025-01-31")));
  ASSERT_TRUE(pay(visit_payment(visit_, 40'000)));
  // The payment keeps the bucket listed after its only charge is gone. Remaining is 0 and not
  // -40,000, and the plan's 100,000 stays overdue.
  ASSERT_TRUE(as(owner(), [&](WriteTx& tx) { return correct_invoice(tx, inv, "wrong tooth"); }));
  auto rows = list();
  ASSERT_TRUE(rows) << outcome(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(text(rows->front()), "visit 2030-01-15 - 0/40000/0 owing n0 o100000 plan");
  // An unknown patient gives an empty list, not an error.
  auto none = [&] {
    auto c = db_->lock_reader();
    return list_billing_buckets(*c, "nobody", "2025-03-10");
  }();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace vx::db::testing
