/*
 * Covers the checks on a line's input, the adding, changing and removing of lines on a draft, the
 * invoice discount, and deleting the draft. Each change runs as the owner, and the tests then read
 * the invoice's stored total to see that it was recalculated along with the lines. These edits
 * need a draft: once the status is issued they are refused.
 */
#include "vx/db/billing/invoice_lines.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "billing_fixture.hpp"

namespace vx::db::testing {
namespace {

using vx::core::Discount;
using vx::core::DiscountKind;

class InvoiceLinesTest : public BillingFixture {
 protected:
  // A template because the calls return different result types, some with an id and some with
  // nothing.
  template <class F>
  auto run(F&& work) {
    return as(owner(), std::forward<F>(work));
  }
  LineInput free_line(std::int64_t price = 1'000) {
    LineInput in;
    in.description_en = "X-ray";
    in.unit_price_pt = price;
    return in;
  }
};

TEST_F(InvoiceLinesTest, TheLineChecksReportTheFirstFailureInOrder) {
  // Each case starts from a line that passes with just an English description, so the outcome
  // comes from what the case changes.
  auto with = [](auto change) {
    LineInput in;
    in.description_en = "Scaling";
    change(in);
    return outcome(validate_line_input(in));
  };
  struct Case {
    const char* name;
    std::function<void(LineInput&)> change;
    std::string want;
  };
  // The order is description, quantity, price, discount, and cases with several faults pin down
  // which one is reported. The limits are tried from both sides: quantity 999 passes and 1000
  // fails, price 10,000,000,000 passes and one more fails, percent 10,000 passes and 10,001 fails.
  const Case cases[] = {
      {"English only", [](LineInput&) {}, "ok"},
      {"blank in both", [](LineInput& i) { i.description_en = " \u3000"; i.description_ar = "  "; }, "description_required"},
      {"every check failing", [](LineInput& i) { i.description_en.reset(); i.qty = 0; i.unit_price_pt = -1;
         i.discount = Discount{DiscountKind::Amount, 0}; }, "description_required"},
      {"quantity before price", [](LineInput& i) { i.qty = 1000; i.unit_price_pt = -1; }, "invalid_quantity"},
      {"quantity 999", [](LineInput& i) { i.qty = 999; }, "ok"},
      {"price before discount", [](LineInput& i) { i.unit_price_pt = 10'000'000'001; i.discount = Discount{}; },
       "invalid_price"},
      {"price at the limit", [](LineInput& i) { i.unit_price_pt = 10'000'000'000; }, "ok"},
      {"percent 0", [](LineInput& i) { i.discount = Discount{DiscountKind::Percent, 0}; }, "invalid_discount"},
      {"amount 0", [](LineInput& i) { i.discount = Discount{DiscountKind::Amount, 0}; }, "invalid_discount"},
      {"percent 10,000", [](LineInput& i) { i.discount = Discount{DiscountKind::Percent, 10'000}; }, "ok"},
      {"percent 10,001", [](LineInput& i) { i.discount = Discount{DiscountKind::Percent, 10'001}; }, "invalid_discount"},
      {"amount at the limit", [](LineInput& i) { i.discount = Discount{DiscountKind::Amount, 10'000'000'000}; }, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(with(c.change), c.want) << c.name;

  LineInput in;
  in.description_en = " Scan ";
  in.discount_reason = " loyal ";
  // The column order is checked first because the lookups below go by position: 1 is
  // description_en and 6 is discount_reason. Both values must come out trimmed.
  const auto cols = line_input_columns(in);
  std::string names;
  for (const auto& [n, v] : cols) names += n + " ";
  EXPECT_EQ(names, "description_ar description_en qty unit_price_pt discount_kind discount_value discount_reason "
                   "vat_exempt ");
  EXPECT_EQ(std::get<std::string>(cols[1].second), "Scan");
  EXPECT_EQ(std::get<std::string>(cols[6].second), "loyal");  // kept without a discount
}

TEST_F(InvoiceLinesTest, LinesTakeTheNextSortCountingRemovedOnesAndKeepTheTotalsCurrent) {
  const std::string inv = add_invoice("draft", 0, visit_);
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    auto r = run([&](WriteTx& tx) { return add_invoice_line(tx, inv, free_line()); });
    ASSERT_TRUE(r) << db_error_display(r.error());
    ids.push_back(*r);
  }
  // Removing the third line leaves its row with sort 2, so the next line gets 3 and no position is
  // used twice. The query below does not filter deleted rows, hence 0,1,2,3, while the total
  // counts live lines: 1000 + 1000 + 500 = 2500.
  ASSERT_TRUE(run([&](WriteTx& tx) { return remove_invoice_line(tx, ids[2]); }));
  auto added = run([&](WriteTx& tx) { return add_invoice_line(tx, inv, free_line(500)); });
  ASSERT_TRUE(added);
  EXPECT_EQ(q("SELECT group_concat(sort, ',') FROM (SELECT sort FROM invoice_lines WHERE invoice_id = '" + inv +
              "' ORDER BY sort)"), "0,1,2,3");
  EXPECT_EQ(qi("SELECT total_pt FROM invoices WHERE id = '" + inv + "'"), 2'500);
  EXPECT_EQ(outcome(run([&](WriteTx& tx) { return update_invoice_line(tx, ids[2], free_line()); })), "not found");

  ASSERT_TRUE(run([&](WriteTx& tx) {
    return set_invoice_discount(tx, inv, Discount{DiscountKind::Amount, 500}, std::string(" loyal "));
  }));
  EXPECT_EQ(qi("SELECT total_pt FROM invoices WHERE id = '" + inv + "'"), 2'000);
  // Clearing the discount empties its kind and value and brings the total back from 2000 to 2500,
  // but the reason passed with it is still stored.
  ASSERT_TRUE(run([&](WriteTx& tx) { return set_invoice_discount(tx, inv, std::nullopt, std::string("kept")); }));
  EXPECT_EQ(q("SELECT coalesce(discount_kind, '-') || coalesce(discount_value, '-') || discount_reason || total_pt "
              "FROM invoices WHERE id = '" + inv + "'"), "--kept2500");
  EXPECT_EQ(outcome(run([&](WriteTx& tx) {
              return set_invoice_discount(tx, inv, Discount{DiscountKind::Percent, 0}, std::nullopt);
            })), "invalid_discount");

  // The status is written directly, so the refusals that follow depend on the status alone and not
  // on anything issuing would have done.
  set_column("invoices", inv, {{"status", std::string("issued")}});
  EXPECT_EQ(outcome(run([&](WriteTx& tx) { return update_invoice_line(tx, ids[0], free_line()); })),
            "invoice_not_draft");
  EXPECT_EQ(outcome(run([&](WriteTx& tx) { return remove_invoice_line(tx, ids[0]); })), "invoice_not_draft");
  EXPECT_EQ(outcome(run([&](WriteTx& tx) { return add_invoice_line(tx, inv, free_line()); })), "invoice_not_draft");
  EXPECT_EQ(outcome(run([&](WriteTx& tx) { return delete_invoice_draft(tx, inv); })), "invoice_not_draft");
}

TEST_F(InvoiceLinesTest, DeletingADraftLeavesItsLinesUnlessPaymentsWaitForTheCorrection) {
  const std::string voided = add_invoice("void", 1'000, visit_);
  const std::string draft = add_invoice("draft", 0, visit_, {{"reissue_of", voided}});
  ASSERT_TRUE(run([&](WriteTx& tx) { return add_invoice_line(tx, draft, free_line()); }));
  // The void invoice charges nothing, so this 300 is credit waiting for the replacement, and
  // deleting the draft is refused even though its own line is worth 1000.
  add_payment("visit", visit_, 300);
  EXPECT_EQ(outcome(run([&](WriteTx& tx) { return delete_invoice_draft(tx, draft); })), "correction_has_payments");
  // An issued charge of 300 uses up the credit exactly, and the same delete now succeeds.
  add_invoice("issued", 300, visit_);
  ASSERT_TRUE(run([&](WriteTx& tx) { return delete_invoice_draft(tx, draft); }));
  EXPECT_EQ(qi("SELECT count(*) FROM invoices WHERE id = '" + draft + "' AND deleted_at IS NOT NULL"), 1);
  // The line is still live under its deleted invoice. Code that looks for billed work must
  // therefore check the invoice's deleted_at as well as the line's.
  EXPECT_EQ(qi("SELECT count(*) FROM invoice_lines WHERE invoice_id = '" + draft + "' AND deleted_at IS NULL"), 1);
}

}  // namespace
}  // namespace vx::db::testing
