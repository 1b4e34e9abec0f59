/*
 * Checks recording, reversing and listing payments against the buckets they are paid into. A
 * payment goes through a chain of checks, then takes the next receipt number and is stored; a
 * reversal is a second row with the negated amount. Limits come from two places, what the bucket's
 * issued invoices leave open and what the named instalment still needs. The tests mix payments
 * made through the real write with rows stored directly, which take no receipt number. The
 * fixture's clock is set by hand, so times can be compared exactly.
 */
#include "vx/db/billing/payments.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "payments_fixture.hpp"
#include "vx/db/clinic/number_series.hpp"

namespace vx::db::testing {
namespace {

class PaymentsTest : public PaymentsFixture {
 protected:
  // A failed load is recorded as a test failure and gives an empty view, so the checks after it
  // fail without a crash.
  PaymentView view(const std::string& id) {
    auto c = db_->lock_reader();
    auto r = payment_load(*c, id);
    EXPECT_TRUE(r) << outcome(r);
    return r ? *r : PaymentView{};
  }
  // Gives the last receipt number issued, or 0 while the series has no row yet. A number taken by
  // a refused payment would show here.
  std::int64_t receipts_taken() {
    return qi("SELECT coalesce(max(last_issued), 0) FROM number_series WHERE series = 'receipt'");
  }
  // Each letter takes two bytes in UTF-8, so 300 of them are 600 bytes. That shows the text limit
  // counts characters, not bytes.
  std::string arabic(int letters) {
    std::string out;
    for (int i = 0; i < letters; ++i) out += "ع";
    return out;
  }
};

TEST_F(PaymentsTest, ChecksRunInOrderAndARefusedPaymentTakesNoNumber) {
  add_invoice("issued", 100'000, visit_);
  // This visit has only a draft invoice. Drafts add nothing to what is owed, so even a payment of
  // 1 is too much here.
  const std::string settled = add_visit(patient_);
  add_invoice("draft", 5'000, settled);
  const std::string other_visit = add_visit(patient_);
  add_invoice("issued", 5'000, other_visit);
  const std::string merged = add_patient({.merged_into = patient_});
  const std::string merged_visit = add_visit(merged);
  const std::string off = *as(owner(), [&](WriteTx& tx) {
    return save_payment_method(tx, std::nullopt, PaymentMethodInput{std::nullopt, std::string("Old"), false});
  });
  // Instalment plans: one cancelled, one of another visit, one deleted.
  auto cancelled = make_plan(even(visit_, 1'000, 2));
  ASSERT_TRUE(cancelled);
  ASSERT_TRUE(as(owner(), [&](WriteTx& tx) { return cancel_installment_plan(tx, *cancelled); }));
  auto other_plan = make_plan(even(other_visit, 1'000, 2));
  ASSERT_TRUE(other_plan);
  auto live = make_plan(even(visit_, 1'000, 2));
  ASSERT_TRUE(live);
  auto first_of = [&](const std::string& plan) {
    return q("SELECT id FROM installments WHERE installment_plan_id = '" + plan + "' AND seq = 1");
  };
  // The seq of 9 keeps clear of the plan's own parts 1 and 2.
  const std::string deleted_part = insert("installments", {{"installment_plan_id", *live}, {"seq", std::int64_t{9}},
                                                           {"due_date", std::string("2025-01-01")},
                                                           {"amount_pt", std::int64_t{5}}});
  write([&](WriteTx& tx) { return soft_delete_row(tx, "installments", deleted_part); });
  // Stored directly, so no receipt is taken. It leaves 99'633 open on the visit's bucket and 133
  // of the first part's 500.
  stored_payment(visit_, first_of(*live), 367);

  struct Case {
    const char* name;
    std::function<void(PaymentInput&)> change;
    std::string want;
  };
  // Several rows carry two faults, and the error expected is that of the earlier check: an unknown
  // visit comes before a bad method, a merged patient before a zero amount, an inactive method
  // before a zero amount, and the upper bound before the remaining amount. Spaces around an
  // instalment id are trimmed, but a method id must match exactly.
  const Case cases[] = {
      {"a blank visit with a plan", [](PaymentInput& p) { p.visit_id = "  "; p.plan_id = "x"; }, "visit_required"},
      {"a plan payment without its plan", [](PaymentInput& p) { p.applies_to = AppliesTo::Plan; }, "plan_required"},
      {"an unknown visit", [](PaymentInput& p) { p.visit_id = "nope"; p.method_id = "x"; }, "not found"},
      {"a merged patient", [&](PaymentInput& p) { p.visit_id = merged_visit; p.amount_pt = 0; }, "patient_merged"},
      {"a method with a trailing space", [&](PaymentInput& p) { p.method_id = cash_ + " "; }, "invalid_payment_method"},
      {"an inactive method before a zero amount", [&](PaymentInput& p) { p.method_id = off; p.amount_pt = 0; },
       "invalid_payment_method"},
      {"one piastre over the bound on a settled bucket",
       [&](PaymentInput& p) { p.visit_id = settled; p.amount_pt = 10'000'000'001; }, "amount_too_large"},
      {"0", [](PaymentInput& p) { p.amount_pt = 0; }, "invalid_amount"},
      {"-100", [](PaymentInput& p) { p.amount_pt = -100; }, "invalid_amount"},
      {"a draft adds nothing", [&](PaymentInput& p) { p.visit_id = settled; p.amount_pt = 1; },
       "payment_exceeds_remaining"},
      {"above the remaining", [](PaymentInput& p) { p.amount_pt = 100'000 - 367 + 1; }, "payment_exceeds_remaining"},
      {"a cancelled plan's instalment", [&](PaymentInput& p) { p.installment_id = first_of(*cancelled); },
       "installment_mismatch"},
      {"another visit's instalment", [&](PaymentInput& p) { p.installment_id = first_of(*other_plan); },
       "installment_mismatch"},
      {"a deleted instalment", [&](PaymentInput& p) { p.installment_id = deleted_part; }, "not found"},
      {"above what the instalment needs", [&](PaymentInput& p) { p.installment_id = " " + first_of(*live); p.amount_pt = 134; },
       "payment_exceeds_installment"},
  };
  // Each row starts from a payment of 100 that would be accepted, so the refusal comes from what
  // the row changes.
  for (const Case& c : cases) {
    PaymentInput in = visit_payment(visit_, 100);
    c.change(in);
    EXPECT_EQ(outcome(pay(in)), c.want) << c.name;
  }
  EXPECT_EQ(receipts_taken(), 0);

  // Exactly what the part still needs, 500 - 367, is accepted; 134 was refused above.
  PaymentInput exact = visit_payment(visit_, 133);
  exact.installment_id = first_of(*live);
  EXPECT_EQ(outcome(pay(exact)), "ok");
  PaymentInput blank_part = visit_payment(visit_, 1);
  // A blank instalment id means none, so the payment goes to the bucket alone.
  blank_part.installment_id = " ";
  auto blank = pay(blank_part);
  ASSERT_TRUE(blank);
  EXPECT_FALSE(view(*blank).installment_id);
  EXPECT_EQ(receipts_taken(), 2);
}

TEST_F(PaymentsTest, AReferenceTypedInEasternArabicOrPersianDigitsIsStoredInWesternDigits) {
  add_invoice("issued", 1'000'000, visit_);
  // The first reference uses Eastern Arabic digits and surrounding spaces, the second Persian
  // digits, which have code points of their own. Letters, signs and inner spaces must come through
  // unchanged.
  for (const auto& [typed, stored] : std::vector<std::pair<std::string, std::string>>{
           {" VC-\u0667\u0667\u0668\u0668\u0669\u0669 ", "VC-778899"},
           {"\u06f1\u06f2\u06f3/\u06f4", "123/4"},
           {"CHQ 42", "CHQ 42"}}) {
    PaymentInput in = visit_payment(visit_, 100);
    in.reference = typed;
    auto paid = pay(in);
    ASSERT_TRUE(paid) << outcome(paid);
    EXPECT_EQ(view(*paid).reference.value_or(""), stored) << typed;
  }
}

TEST_F(PaymentsTest, APaymentIsStoredTrimmedWithTheNextReceiptAndReadBackAsAView) {
  // The invoice equals the largest amount a payment may have. Paying all but 1 leaves room for
  // exactly one more payment of 1, and a third is refused.
  add_invoice("issued", 10'000'000'000, visit_);
  PaymentInput in = visit_payment(" " + visit_ + " ", 10'000'000'000 - 1);
  // The payment applies to a visit, so the plan id is dropped instead of being stored or refused.
  in.plan_id = "ignored";
  in.reference = "  CHQ 42 ";
  // Notes made up only of spaces, a no-break space among them, are stored as NULL.
  in.notes = " \u00a0 ";
  auto first = pay(in);
  ASSERT_TRUE(first) << outcome(first);
  const PaymentView v = view(*first);
  EXPECT_EQ(v.receipt_number.value_or(""), "R-0001");
  EXPECT_EQ(v.patient_id, patient_);
  EXPECT_EQ(v.applies_to, AppliesTo::Visit);
  EXPECT_EQ(v.visit_id.value_or(""), visit_);
  EXPECT_EQ(v.visit_date.value_or(""), "2030-01-15");
  EXPECT_FALSE(v.plan_id);
  EXPECT_EQ(v.method_id, cash_);
  EXPECT_EQ(v.method_name_en.value_or(""), "Cash");
  EXPECT_EQ(v.received_at, now());
  EXPECT_EQ(v.reference.value_or(""), "CHQ 42");
  EXPECT_FALSE(v.notes);
  EXPECT_FALSE(v.reversed);
  EXPECT_EQ(v.received_by.value_or(""), "owner");
  // Reads the row itself, because the view alone could hide a stray plan id or an empty note.
  EXPECT_EQ(q("SELECT coalesce(plan_id, 'NULL') || ' ' || coalesce(notes, 'NULL') || ' ' || received_at FROM "
              "payments WHERE id = '" + *first + "'"),
            "NULL NULL " + std::to_string(now()));
  auto last = pay(visit_payment(visit_, 1));
  ASSERT_TRUE(last);
  EXPECT_EQ(view(*last).receipt_number.value_or(""), "R-0002");
  EXPECT_EQ(outcome(pay(visit_payment(visit_, 1))), "payment_exceeds_remaining");
  EXPECT_EQ(qi("SELECT count(*) FROM audit_log WHERE tbl = 'payments'") > 0, true);
}

TEST_F(PaymentsTest, APaymentFailingAfterItsNumberGivesTheNumberBack) {
  add_invoice("issued", 1'000, visit_);
  ASSERT_TRUE(pay(visit_payment(visit_, 10)));
  {
    // A temporary trigger exists only on the connection that made it, so it has to be created on
    // the writer. The block gives the writer back before the next payment.
    auto c = db_->lock_writer();
    ASSERT_TRUE(c->exec("CREATE TEMP TRIGGER refuse_payments BEFORE INSERT ON payments BEGIN "
                        "SELECT RAISE(ABORT, 'refused in the test'); END"));
  }
  // The insert fails after the number was taken. The rollback must undo that too, so the last
  // number stays 1 and the series gets no gap.
  EXPECT_FALSE(pay(visit_payment(visit_, 10)));
  EXPECT_EQ(receipts_taken(), 1);
}

TEST_F(PaymentsTest, AReversalCopiesThePaymentNegatedAndIsFinal) {
  add_invoice("issued", 100'000, visit_);
  auto part_plan = make_plan(even(visit_, 1'000, 2));
  ASSERT_TRUE(part_plan);
  // The only plan in this test, so seq alone identifies the part.
  const std::string part = q("SELECT id FROM installments WHERE seq = 1");
  PaymentInput in = visit_payment(visit_, 400);
  in.installment_id = part;
  in.reference = "T-9";
  auto paid = pay(in);
  ASSERT_TRUE(paid);

  // The reason is blank here as well, but a payment that does not exist is reported first.
  EXPECT_EQ(outcome(reverse("nope", "")), "not found");
  // The reason holds an ideographic space, which is trimmed like the plain ones.
  EXPECT_EQ(outcome(reverse(*paid, " \u3000 ")), "reason_required");
  EXPECT_EQ(outcome(reverse(*paid, arabic(301))), "text_too_long|300");
  // Moves the clock on, so that a reversal copying the payment's time instead of taking its own
  // would be noticed.
  set_now(now() + 5'000);
  auto back = reverse(*paid, "  wrong amount  ");
  ASSERT_TRUE(back) << outcome(back);
  const PaymentView r = view(*back);
  // A reversal gets no receipt number, which the count of 1 below confirms.
  EXPECT_FALSE(r.receipt_number);
  EXPECT_EQ(r.amount_pt, -400);
  EXPECT_EQ(r.notes.value_or(""), "wrong amount");
  EXPECT_EQ(r.reverses_id.value_or(""), *paid);
  EXPECT_EQ(r.installment_id.value_or(""), part);
  EXPECT_EQ(r.reference.value_or(""), "T-9");
  EXPECT_EQ(r.method_id, cash_);
  EXPECT_EQ(r.visit_id.value_or(""), visit_);
  EXPECT_EQ(r.received_at, now());
  // Only the original payment is marked as reversed, not the row that reverses it.
  EXPECT_FALSE(r.reversed);
  EXPECT_TRUE(view(*paid).reversed);
  EXPECT_EQ(receipts_taken(), 1);

  EXPECT_EQ(outcome(reverse(*paid, "again")), "already_reversed");
  // The blank reason does not matter here, since the check for a reversal comes before it.
  EXPECT_EQ(outcome(reverse(*back, "")), "cannot_reverse_a_reversal");
  auto again = pay(visit_payment(visit_, 500));
  ASSERT_TRUE(again);
  // 300 letters with spaces around them pass, so the length is measured after trimming.
  EXPECT_EQ(outcome(reverse(*again, "  " + arabic(300) + " ")), "ok");

  // An instalment of 500 with 300 paid and 100 reversed still needs 300.
  const std::string second = q("SELECT id FROM installments WHERE seq = 2");
  stored_payment(visit_, second, 300);
  stored_payment(visit_, second, -100);
  PaymentInput over = visit_payment(visit_, 301);
  over.installment_id = second;
  EXPECT_EQ(outcome(pay(over)), "payment_exceeds_installment");
  over.amount_pt = 300;
  EXPECT_EQ(outcome(pay(over)), "ok");
}

TEST_F(PaymentsTest, AnInvoicePlansInstalmentTakesPaymentsOnTheInvoicesBucket) {
  const std::string inv = add_invoice("issued", 1'000, visit_);
  // No total is passed for this plan. A payment of 500, half of the invoice's 1'000, is then
  // accepted on the first of its two parts.
  InstallmentInput in = even(visit_, std::nullopt, 2);
  in.applies_to = InstallmentTarget::Invoice;
  in.invoice_id = inv;
  ASSERT_TRUE(make_plan(in));
  PaymentInput p = visit_payment(visit_, 500);
  p.installment_id = q("SELECT id FROM installments WHERE seq = 1");
  EXPECT_EQ(outcome(pay(p)), "ok");
  auto c = db_->lock_reader();
  // The part belongs to an invoice plan, yet its bucket is the visit, so a payment on the visit
  // may name it.
  auto b = installment_bucket(*c, *p.installment_id);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->id, visit_);
  EXPECT_TRUE(b->active);
}

TEST_F(PaymentsTest, APatientsPaymentsListNewestFirstThroughDeletedVisitsAndPlans) {
  add_invoice("issued", 100'000, visit_);
  const std::string plan = add_plan(patient_, "accepted");
  const std::string other = add_patient();
  const std::string other_visit = add_visit(other);
  add_invoice("issued", 100'000, other_visit, {{"patient_id", other}});
  const std::string a = *pay(visit_payment(visit_, 10));
  const std::string b = add_payment("plan", plan, 20);  // same millisecond as a
  set_now(now() + 1);
  // As another program might have stored it: an empty number and no bucket kind.
  const std::string c = insert("payments", {{"receipt_number", std::string()}, {"applies_to", SqlValue{}},
                                            {"visit_id", visit_}, {"amount_pt", std::int64_t{30}},
                                            {"method_id", cash_}, {"received_at", now()}});
  ASSERT_TRUE(pay(visit_payment(other_visit, 40)));
  const std::string r = *reverse(a, "typo");
  // The visit and the plan are deleted after the last payment. Their payments must stay in the
  // patient's list, as the money was still received.
  write([&](WriteTx& tx) { return soft_delete_row(tx, "visits", visit_); });
  write([&](WriteTx& tx) { return soft_delete_row(tx, "treatment_plans", plan); });

  auto conn = db_->lock_reader();
  auto list = payments_for_patient(*conn, patient_);
  ASSERT_TRUE(list) << outcome(list);
  std::vector<std::string> ids;
  for (const auto& v : *list) ids.push_back(v.id);
  // Both payments carry the same time, so the larger id is expected first.
  const auto [first_same, second_same] = a > b ? std::pair{a, b} : std::pair{b, a};
  EXPECT_EQ(ids, (std::vector<std::string>{r, c, first_same, second_same}));
  // The directly stored row comes second. Its empty number reads as none and its missing bucket
  // kind as Visit.
  EXPECT_FALSE((*list)[1].receipt_number);
  EXPECT_EQ((*list)[1].applies_to, AppliesTo::Visit);
  for (const auto& v : *list) EXPECT_EQ(v.patient_id, patient_);
  // An unknown patient gives an empty list, not an error.
  auto none = payments_for_patient(*conn, "nobody");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace vx::db::testing
