/*
 * Takes invoices through issuing, voiding, reissuing and correcting, checking both the outcome
 * text and the rows left behind. A draft gets its number when it is issued, an issued invoice can
 * be voided, and a void one can be copied into a new draft that points back through reissue_of.
 * Correcting does the void and the copy in one call. Payments in the bucket limit what may be
 * issued or voided, and the tests move the clock with set_now to tell new timestamps from old
 * ones.
 */
#include "vx/db/billing/invoice_issuing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payments_fixture.hpp"
#include "vx/db/billing/invoice_lines.hpp"

namespace vx::db::testing {
namespace {

class InvoiceIssuingTest : public PaymentsFixture {
 protected:
  // A draft of the visit with one free line per price.
  std::string draft(const std::vector<std::int64_t>& prices, const std::string& visit = "") {
    const std::string inv = add_invoice("draft", 0, visit.empty() ? visit_ : visit);
    for (auto price : prices) {
      LineInput in;
      // A line needs a description to pass the input checks, so one is made from the price.
      in.description_en = "Line " + std::to_string(price);
      in.unit_price_pt = price;
      // The lambda states its return type and drops the new line's id, because the two return
      // statements would otherwise have different types.
      write([&](WriteTx& tx) -> DbResult<void> {
        auto r = add_invoice_line(tx, inv, in);
        if (!r) return std::unexpected(r.error());
        return {};
      });
    }
    return inv;
  }
  // A line charging `performed` on the invoice, written as stored.
  std::string work_line(const std::string& inv, const std::string& performed, std::int64_t sort = 0) {
    // Inserts straight into the table, past the checks made when work is added. That is how the
    // tests get the same work onto two lines or two live invoices, which issuing must then catch.
    return insert("invoice_lines", {{"invoice_id", inv}, {"performed_procedure_id", performed},
                                    {"description_en", std::string("Work")}, {"qty", std::int64_t{1}},
                                    {"unit_price_pt", std::int64_t{1'000}}, {"sort", sort}});
  }
  DbResult<std::string> issue(const std::string& inv, bool confirm = false) {
    return as(owner(), [&](WriteTx& tx) { return issue_invoice(tx, inv, confirm); });
  }
  DbResult<void> void_it(const std::string& inv, const std::string& reason = "entered twice") {
    return as(owner(), [&](WriteTx& tx) { return void_invoice(tx, inv, reason); });
  }
  DbResult<std::string> reissue(const std::string& inv) {
    return as(owner(), [&](WriteTx& tx) { return reissue_invoice(tx, inv); });
  }
  DbResult<std::string> correct(const std::string& inv, const std::string& reason = "wrong price") {
    return as(owner(), [&](WriteTx& tx) { return correct_invoice(tx, inv, reason); });
  }
  // The column argument is pasted into the query, so it can be a whole SQL expression joining
  // several columns. Wrap a column that may be NULL in coalesce, or the joined result is NULL.
  std::string col(const std::string& inv, const std::string& column) {
    return q("SELECT " + column + " FROM invoices WHERE id = '" + inv + "'");
  }
  std::string issued(std::vector<std::int64_t> prices) {
    const std::string inv = draft(prices);
    // EXPECT is used since ASSERT returns without a value and cannot stand in a function that
    // returns a string.
    EXPECT_TRUE(issue(inv));
    return inv;
  }
};

TEST_F(InvoiceIssuingTest, IssuingChecksTheDraftThenTakesTheNumberLast) {
  EXPECT_EQ(outcome(issue("nope")), "not found");
  EXPECT_EQ(outcome(issue(draft({}))), "invoice_empty");
  // The free line is refused until the caller confirms it, so the same draft goes through later
  // with confirm set to true and a total of 0 + 500.
  const std::string zero = draft({0, 500});
  EXPECT_EQ(outcome(issue(zero)), "zero_price_lines");
  const std::string performed = add_work(visit_);
  const std::string twice = add_invoice("draft", 0, visit_);
  work_line(twice, performed, 0);
  work_line(twice, performed, 1);
  EXPECT_EQ(outcome(issue(twice)), "items_already_billed");
  // None of the four refusals may touch the number series. A number taken before a failing check
  // would leave a gap, and the first issued invoice below would not be R-0001.
  EXPECT_EQ(qi("SELECT count(*) FROM number_series"), 0);

  // Moves the clock on so that issued_at can be told apart from the time the draft was created.
  set_now(now() + 7);
  auto number = issue(zero, true);
  ASSERT_TRUE(number) << outcome(number);
  EXPECT_EQ(*number, "R-0001");
  EXPECT_EQ(col(zero, "invoice_number || ' ' || status || ' ' || issued_at || ' ' || total_pt"),
            "R-0001 issued " + std::to_string(now()) + " 500");
  EXPECT_EQ(outcome(issue(zero)), "invoice_not_draft");
  // The refused second issue of the R-0001 invoice used no number either, so the next draft gets
  // R-0002.
  EXPECT_EQ(issue(draft({100})).value_or(""), "R-0002");
}

TEST_F(InvoiceIssuingTest, WorkOnAnotherLiveInvoiceIsBilledTwiceButNotOnAVoidOne) {
  const std::string performed = add_work(visit_);
  const std::string first = add_invoice("draft", 0, visit_);
  work_line(first, performed);
  const std::string second = add_invoice("draft", 0, visit_);
  work_line(second, performed);
  // The first invoice is still a draft, yet its line already claims the work. Soft-deleting that
  // invoice row is enough to release it, even though the line itself is left alone.
  EXPECT_EQ(outcome(issue(second)), "items_already_billed");
  write([&](WriteTx& tx) { return soft_delete_row(tx, "invoices", first); });
  EXPECT_EQ(outcome(issue(second)), "ok");
}

TEST_F(InvoiceIssuingTest, WorkUndoneSinceDraftingIsNotCharged) {
  const std::string performed = add_work(visit_);
  const std::string inv = draft({500});
  const std::string line = work_line(inv, performed, 1);
  // Work is undone by adding a second row whose voids_id names the first one. The original row and
  // the draft's line stay as they were, so issuing has to look for the undoing row itself.
  insert("performed_procedures", {{"visit_id", visit_}, {"procedure_id", procedure_}, {"voids_id", performed},
                                  {"qty", std::int64_t{1}}, {"performed_at", now()}});
  EXPECT_EQ(outcome(issue(inv)), "not_billable");
  EXPECT_EQ(col(inv, "status"), "draft");
  EXPECT_EQ(qi("SELECT count(*) FROM number_series"), 0);
  // Free lines and the rest of the draft are charged once the line is gone.
  write([&](WriteTx& tx) { return soft_delete_row(tx, "invoice_lines", line); });
  EXPECT_EQ(outcome(issue(inv)), "ok");
}

TEST_F(InvoiceIssuingTest, ADraftMustCoverTheCreditStandingInItsBucket) {
  // The visit has 1000 charged and 1500 paid, which leaves a credit of 500. A draft of 400 falls
  // short of it, while one of exactly 500 is enough. The refused 400 draft stays in the bucket but
  // does not count as charged.
  add_invoice("issued", 1'000, visit_);
  add_payment("visit", visit_, 1'500);
  EXPECT_EQ(outcome(issue(draft({400}))), "issue_below_paid");
  EXPECT_EQ(qi("SELECT count(*) FROM number_series"), 0);
  EXPECT_EQ(outcome(issue(draft({500}))), "ok");
}

TEST_F(InvoiceIssuingTest, VoidingChecksTheReasonAndTheCreditItWouldLeave) {
  const std::string inv = issued({1'000});
  EXPECT_EQ(outcome(void_it(draft({5}))), "invoice_not_issued");
  // The reason holds an ideographic space between plain ones, so blank checking must cover Unicode
  // spaces as well as ASCII.
  EXPECT_EQ(outcome(void_it(inv, " \u3000 ")), "void_reason_required");
  std::string long_reason(301, 'x');
  EXPECT_EQ(outcome(void_it(inv, long_reason)), "text_too_long|300");
  // Voiding the 1000 charge would leave this 300 as credit with nothing to set it against. Once
  // the payment is reversed, the same void goes through.
  const std::string paid = add_payment("visit", visit_, 300);
  EXPECT_EQ(outcome(void_it(inv)), "void_leaves_credit");
  ASSERT_TRUE(reverse(paid, "back"));
  set_now(now() + 3);
  // The text is 303 characters with its padding and 300 without, so it passes only if trimming
  // comes before the length check. The stored length confirms that the padding is gone.
  ASSERT_EQ(outcome(void_it(inv, "  " + std::string(300, 'y') + " ")), "ok");
  EXPECT_EQ(col(inv, "status || ' ' || voided_at || ' ' || length(void_reason) || ' ' || invoice_number"),
            "void " + std::to_string(now()) + " 300 R-0001");
  EXPECT_EQ(outcome(void_it(inv)), "invoice_not_issued");
}

TEST_F(InvoiceIssuingTest, VoidingCancelsOnlyThatInvoicesActivePlans) {
  const std::string inv = issued({1'000});
  const std::string other = issued({2'000});
  auto plan_for = [&](const std::string& invoice) {
    // The input starts as a plan for the visit and is then aimed at the invoice. The bucket_plan
    // below keeps the visit target, to show that voiding an invoice leaves such plans active.
    InstallmentInput in = even(visit_, 100, 2);
    in.applies_to = InstallmentTarget::Invoice;
    in.invoice_id = invoice;
    auto r = make_plan(in);
    EXPECT_TRUE(r) << outcome(r);
    return r.value_or("");
  };
  const std::string old_plan = plan_for(inv);
  // This plan is cancelled beforehand, so the void has no reason to write it again. The clock jump
  // of 1000 further down would show in updated_at if it did.
  ASSERT_TRUE(as(owner(), [&](WriteTx& tx) { return cancel_installment_plan(tx, old_plan); }));
  const std::string live_plan = plan_for(inv);
  const std::string others_plan = plan_for(other);
  const std::string bucket_plan = *make_plan(even(visit_, 100, 2));
  const std::int64_t before = qi("SELECT max(updated_at) FROM installment_plans WHERE id = '" + old_plan + "'");
  set_now(now() + 1'000);
  ASSERT_EQ(outcome(void_it(inv)), "ok");
  // Sorting on the id comparison puts live_plan first. The other two follow in id order, which
  // does not matter as both must be active.
  EXPECT_EQ(q("SELECT group_concat(status, ' ') FROM (SELECT status FROM installment_plans WHERE id IN ('" + live_plan +
              "', '" + others_plan + "', '" + bucket_plan + "') ORDER BY id = '" + live_plan + "' DESC, id)"),
            "cancelled active active");
  EXPECT_EQ(qi("SELECT updated_at FROM installment_plans WHERE id = '" + old_plan + "'"), before);
}

TEST_F(InvoiceIssuingTest, CorrectingVoidsAndStartsACopyEvenWithCreditLeft) {
  set_vat("true", "1400");
  const std::string performed = add_work(visit_);
  const std::string inv = add_invoice("draft", 0, visit_, {{"notes", std::string("first visit")}});
  // Starts at sort 5 so the copy can show renumbering: its lines come out as 0, 1 and 2 in the
  // same order.
  work_line(inv, performed, 5);
  write([&](WriteTx& tx) -> DbResult<void> {
    LineInput a;
    a.description_ar = "أشعة";
    a.unit_price_pt = 2'000;
    a.discount = vx::core::Discount{vx::core::DiscountKind::Percent, 1'000};
    a.discount_reason = "staff";
    a.vat_exempt = true;
    if (auto r = add_invoice_line(tx, inv, a); !r) return std::unexpected(r.error());
    if (auto r = add_invoice_line(tx, inv, LineInput{std::nullopt, std::string("Gel"), 2, 300, std::nullopt,
                                                      std::nullopt, false});
        !r)
      return std::unexpected(r.error());
    return set_invoice_discount(tx, inv, vx::core::Discount{vx::core::DiscountKind::Amount, 100}, std::string("kind"));
  });
  apply_as_remote("UPDATE invoices SET is_opening_balance = 1 WHERE id = '" + inv + "'");
  ASSERT_TRUE(issue(inv));
  // With this payment in place, a plain void would be refused with void_leaves_credit. Correcting
  // is allowed to leave the credit because a replacement draft is created with it.
  add_payment("visit", visit_, 1'000);
  // Changing the rate after issuing shows where the copy gets its VAT: it has the current 1000,
  // not the 1400 of the voided invoice. Discount, reason, notes and the opening balance mark are
  // carried over.
  set_vat("true", "1000");

  EXPECT_EQ(outcome(correct(draft({1}))), "invoice_not_issued");
  EXPECT_EQ(outcome(correct(inv, "")), "void_reason_required");
  auto fresh = correct(inv, " wrong price ");
  ASSERT_TRUE(fresh) << outcome(fresh);
  EXPECT_EQ(col(inv, "status || ' ' || invoice_number || ' ' || void_reason"), "void R-0001 wrong price");
  EXPECT_EQ(col(*fresh, "status || ' ' || coalesce(invoice_number, 'none') || ' ' || reissue_of || ' ' || vat_rate_bp "
                        "|| ' ' || is_opening_balance || ' ' || discount_kind || ' ' || discount_value || ' ' || "
                        "discount_reason || ' ' || notes"),
            "draft none " + inv + " 1000 1 amount 100 kind first visit");
  // Each line has a description in one language, so coalesce picks whichever is set. The line
  // discount, its reason and the VAT exemption must survive the copy too.
  EXPECT_EQ(q("SELECT group_concat(x, ' | ') FROM (SELECT sort || ' ' || coalesce(performed_procedure_id, '-') || ' ' "
              "|| coalesce(description_en, description_ar) || ' ' || qty || ' ' || unit_price_pt || ' ' || "
              "coalesce(discount_kind || discount_value, '-') || ' ' || coalesce(discount_reason, '-') || ' ' || "
              "vat_exempt AS x FROM invoice_lines WHERE invoice_id = '" + *fresh + "' ORDER BY sort)"),
            "0 " + performed + " Work 1 1000 - - 0 | 1 - أشعة 1 2000 percent1000 staff 1 | 2 - Gel 2 300 - - 0");
  EXPECT_GT(qi("SELECT total_pt FROM invoices WHERE id = '" + *fresh + "'"), 0);
}

TEST_F(InvoiceIssuingTest, ReissuingChecksBeforeItWritesAnything) {
  const std::string performed = add_work(visit_);
  const std::string inv = add_invoice("draft", 0, visit_);
  work_line(inv, performed);
  ASSERT_TRUE(issue(inv));
  EXPECT_EQ(outcome(reissue(inv)), "invoice_not_void");
  ASSERT_EQ(outcome(void_it(inv)), "ok");
  auto first = reissue(inv);
  ASSERT_TRUE(first) << outcome(first);
  EXPECT_EQ(outcome(reissue(inv)), "already_reissued");
  // A live replacement blocks a second one. Deleting it lifts that block and also frees the work,
  // which lets the next step put the work on another invoice.
  write([&](WriteTx& tx) { return delete_invoice_draft(tx, *first); });
  // The work was put on another invoice after the void.
  const std::string elsewhere = add_invoice("draft", 0, visit_);
  work_line(elsewhere, performed);
  // Counted before the refused call, to prove that no half-made replacement is left when the work
  // turns out to be billed elsewhere.
  const std::int64_t invoices = qi("SELECT count(*) FROM invoices");
  EXPECT_EQ(outcome(reissue(inv)), "items_already_billed");
  EXPECT_EQ(qi("SELECT count(*) FROM invoices"), invoices);
  write([&](WriteTx& tx) { return delete_invoice_draft(tx, elsewhere); });
  EXPECT_EQ(outcome(reissue(inv)), "ok");
}

}  // namespace
}  // namespace vx::db::testing
