/*
 * Pins down the billing arithmetic: rounding of basis points, invoice totals, the order in which
 * bad input is reported, and the text codes. Tables hold most of the edge cases, and each row
 * carries its name or inputs into the failure message. One worked invoice checks each amount by
 * hand, and a randomised test checks the identities that must hold for any valid invoice. Small
 * builders keep the rows short; all money is in whole integer units, so the rounding rules decide
 * the expected values.
 */
#include "vx/core/billing.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace vx::core {
namespace {

constexpr std::int64_t kMax = INT64_MAX;

// 10'000 basis points are the whole amount, so percent(500) is 5 %.
Discount percent(std::int64_t bp) { return {DiscountKind::Percent, bp}; }
Discount amount(std::int64_t pt) { return {DiscountKind::Amount, pt}; }
InvoiceLineInput line(std::int64_t qty, std::int64_t price, std::optional<Discount> d = {},
                      bool exempt = false) {
  return {qty, price, d, exempt};
}

TEST(ApplyBasisPoints, RoundsHalfAwayFromZero) {
  struct Case {
    std::int64_t amount;
    std::int64_t rate;
    std::int64_t result;
  };
  // 12'345 at 1'500 is 1'851.75 and rounds to 1'852. 5 at 1'000 is exactly 0.5 and gives 1, and -5
  // gives -1, not 0. 4 at 1'249 is 0.4996 and falls to 0, one basis point below the rate that
  // reaches the half.
  const Case cases[] = {
      {12'345, 1'500, 1'852},
      {5, 1'000, 1},
      {4, 1'250, 1},
      {10'005, 5'000, 5'003},
      {4, 1'249, 0},
      {0, 10'000, 0},
      {999, 1'000, 100},
      {-5, 1'000, -1},
      {-12'345, 1'500, -1'852},
      {-4, 1'249, 0},
      {kMax, 10'000, kMax},
      {kMax, 0, 0},
      {INT64_MIN, 10'000, INT64_MIN},
      // The product is exact in 128 bits even where 64 would overflow.
      {kMax / 2, 20'000, kMax - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply_basis_points(c.amount, c.rate).value(), c.result)
        << c.amount << " at " << c.rate;
  }
  // The largest value survives a rate of 100 %, but one basis point more no longer fits.
  EXPECT_EQ(apply_basis_points(kMax, 10'001).error(), BillingError::AmountTooLarge);
  // Negating INT64_MIN gives kMax + 1, so the range is exceeded although the magnitude is
  // unchanged.
  EXPECT_EQ(apply_basis_points(INT64_MIN, -10'000).error(), BillingError::AmountTooLarge);
  EXPECT_EQ(apply_basis_points(kMax, kMax).error(), BillingError::AmountTooLarge);
}

TEST(ComputeInvoiceTotals, WorkedExample) {
  const InvoiceLineInput lines[] = {
      line(2, 1'250),
      line(1, 999, percent(1'000)),
      line(3, 333, amount(99)),
  };
  // The nets are 2'500, 899 and 900, together 4'299; 5 % of that is 214.95, rounded to 215.
  const auto totals = compute_invoice_totals(lines, percent(500), 1'400);
  ASSERT_TRUE(totals.has_value());
  // The exact shares are about 125.03, 44.96 and 45.01. Rounded down they make 214, and the
  // missing unit goes to the second line, which has the largest fraction. VAT is taken after the
  // share: 14 % of 2'375 is 332.5, which gives 333.
  const LineAmounts expected[] = {
      // gross, discount, share, taxable, VAT, total
      {2'500, 0, 125, 2'375, 333, 2'708},
      {999, 100, 45, 854, 120, 974},
      {999, 99, 45, 855, 120, 975},
  };
  ASSERT_EQ(totals->lines.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(totals->lines[i], expected[i]) << "line " << i + 1;
  EXPECT_EQ(totals->subtotal_pt, 4'498);
  EXPECT_EQ(totals->lines_discount_pt, 199);
  EXPECT_EQ(totals->invoice_discount_pt, 215);
  // 199 from the lines plus 215 from the invoice. The total is then 4'498 - 414 + 573 = 4'657.
  EXPECT_EQ(totals->discount_pt, 414);
  EXPECT_EQ(totals->vat_pt, 573);
  EXPECT_EQ(totals->total_pt, 4'657);
}

TEST(ComputeInvoiceTotals, SpreadsTheInvoiceDiscountByLargestRemainder) {
  struct Case {
    const char* name;
    std::vector<InvoiceLineInput> lines;
    Discount discount;
    std::vector<std::int64_t> shares;
  };
  // Shares are rounded down first, then the units left over go to the largest remainders. For nets
  // 10, 20, 30 and a discount of 10 the exact shares are 1.67, 3.33 and 5; rounded down they sum
  // to 9, and the last unit goes to the first line. On a tie the earliest line wins, but a line
  // with net 0 is passed over.
  const Case cases[] = {
      {"equal remainders: earliest line first",
       {line(1, 1), line(1, 1), line(1, 1)},
       amount(1),
       {1, 0, 0}},
      {"a line with net 0 never takes a piastre",
       {line(1, 5, amount(5)), line(1, 1), line(1, 1)},
       amount(1),
       {0, 1, 0}},
      {"discount equal to the nets",
       {line(2, 300), line(1, 7, amount(2)), line(1, 0)},
       amount(605),
       {600, 5, 0}},
      {"largest remainder wins", {line(1, 10), line(1, 20), line(1, 30)}, amount(10), {2, 3, 5}},
      {"full percent", {line(1, 10), line(1, 20)}, percent(10'000), {10, 20}},
  };
  for (const Case& c : cases) {
    const auto totals = compute_invoice_totals(c.lines, c.discount, 0);
    ASSERT_TRUE(totals.has_value()) << c.name;
    std::vector<std::int64_t> shares;
    for (const LineAmounts& l : totals->lines) shares.push_back(l.share_pt);
    EXPECT_EQ(shares, c.shares) << c.name;
  }
}

// The nets are 600 and 5, so 605 is the largest amount discount this invoice accepts.
TEST(ComputeInvoiceTotals, DiscountEqualToTheNetsLeavesNothingToTax) {
  const InvoiceLineInput lines[] = {line(2, 300), line(1, 7, amount(2))};
  const auto totals = compute_invoice_totals(lines, amount(605), 1'400);
  ASSERT_TRUE(totals.has_value());
  for (const LineAmounts& l : totals->lines) {
    EXPECT_EQ(l.share_pt, l.gross_pt - l.discount_pt);
    EXPECT_EQ(l.taxable_pt, 0);
    EXPECT_EQ(l.vat_pt, 0);
    EXPECT_EQ(l.line_total_pt, 0);
  }
  EXPECT_EQ(totals->total_pt, 0);
  // 605 for the invoice plus the 2 already taken off the second line.
  EXPECT_EQ(totals->discount_pt, 607);
}

TEST(ComputeInvoiceTotals, VatIsPerLineAndSkipsExemptLines) {
  const InvoiceLineInput lines[] = {line(1, 1'000, {}, true), line(1, 5), line(1, 5)};
  const auto totals = compute_invoice_totals(lines, std::nullopt, 1'000);
  ASSERT_TRUE(totals.has_value());
  EXPECT_EQ(totals->lines[0].vat_pt, 0);
  EXPECT_EQ(totals->lines[1].vat_pt, 1);  // 0.5 rounds up
  EXPECT_EQ(totals->lines[2].vat_pt, 1);
  EXPECT_EQ(totals->vat_pt, 2);  // not 1, as VAT on the sum of 10 would give
  // 1'000 + 5 + 5 plus 2 VAT; the exempt line still counts in the total.
  EXPECT_EQ(totals->total_pt, 1'012);
}

TEST(ComputeInvoiceTotals, EmptyInvoice) {
  const auto totals = compute_invoice_totals({}, std::nullopt, 1'400);
  ASSERT_TRUE(totals.has_value());
  EXPECT_TRUE(totals->lines.empty());
  EXPECT_EQ(totals->subtotal_pt, 0);
  EXPECT_EQ(totals->discount_pt, 0);
  EXPECT_EQ(totals->vat_pt, 0);
  EXPECT_EQ(totals->total_pt, 0);
  // A discount of 0 and a percentage of nothing both fit an empty invoice, whereas the error table
  // below refuses an amount of 1.
  EXPECT_TRUE(compute_invoice_totals({}, amount(0), 0).has_value());
  EXPECT_TRUE(compute_invoice_totals({}, percent(500), 0).has_value());
}

// Values exactly on a limit must pass: a price of 0, a line discount equal to the gross of 100,
// and VAT of 100 %, which turns 70 into 140. The error table holds the neighbours one step beyond
// the discount and VAT limits.
TEST(ComputeInvoiceTotals, AcceptsTheLimits) {
  const InvoiceLineInput zero_price[] = {line(3, 0)};
  EXPECT_EQ(compute_invoice_totals(zero_price, std::nullopt, 10'000)->lines[0].gross_pt, 0);
  const InvoiceLineInput whole_discount[] = {line(2, 50, amount(100))};
  const auto totals = compute_invoice_totals(whole_discount, std::nullopt, 10'000);
  ASSERT_TRUE(totals.has_value());
  EXPECT_EQ(totals->lines[0].taxable_pt, 0);
  const InvoiceLineInput full_vat[] = {line(1, 70)};
  EXPECT_EQ(compute_invoice_totals(full_vat, std::nullopt, 10'000)->total_pt, 140);
}

// Several rows contain two faults, and the expected error shows which check comes first. The order
// is the VAT rate, then the lines one after another, then the sum of the nets, then the invoice
// discount. Within a line, quantity is checked before the discount. Reordering the checks changes
// the reported error even though the input is still refused.
TEST(ComputeInvoiceTotals, ReportsTheFirstFailureInOrder) {
  struct Case {
    const char* name;
    std::vector<InvoiceLineInput> lines;
    std::optional<Discount> discount;
    std::int64_t vat;
    BillingError error;
  };
  // The overflow rows sit close to the limit. 2 * (kMax / 2 + 1) is kMax + 1, one too many. Two
  // nets of kMax / 2 sum to kMax - 1, which fits, so in the last row it is the VAT of 10 basis
  // points that pushes the sum of totals over.
  const Case cases[] = {
      {"no lines, amount discount 1", {}, amount(1), 0, BillingError::DiscountTooLarge},
      {"vat above 100 %", {}, {}, 10'001, BillingError::InvalidRate},
      {"negative vat", {}, {}, -1, BillingError::InvalidRate},
      {"vat before a bad line", {line(0, 1)}, {}, 10'001, BillingError::InvalidRate},
      {"qty 0", {line(0, 100)}, {}, 0, BillingError::InvalidAmount},
      {"negative price", {line(1, -1)}, {}, 0, BillingError::InvalidAmount},
      {"qty before discount", {line(0, 100, percent(20'000))}, {}, 0, BillingError::InvalidAmount},
      {"line amount one above gross",
       {line(2, 50, amount(101))},
       {},
       0,
       BillingError::DiscountTooLarge},
      {"negative line amount", {line(1, 50, amount(-1))}, {}, 0, BillingError::InvalidAmount},
      {"line percent above 100 %",
       {line(1, 50, percent(10'001))},
       {},
       0,
       BillingError::InvalidRate},
      {"negative line percent", {line(1, 50, percent(-1))}, {}, 0, BillingError::InvalidRate},
      {"first line's failure before the second's",
       {line(1, 5, amount(6)), line(0, 5)},
       {},
       0,
       BillingError::DiscountTooLarge},
      {"line failure before invoice discount",
       {line(1, 5), line(1, -5)},
       amount(-1),
       0,
       BillingError::InvalidAmount},
      {"negative invoice amount", {line(1, 5)}, amount(-1), 0, BillingError::InvalidAmount},
      {"invoice amount above nets",
       {line(1, 5, amount(1))},
       amount(5),
       0,
       BillingError::DiscountTooLarge},
      {"invoice percent above 100 %", {line(1, 5)}, percent(10'001), 0, BillingError::InvalidRate},
      {"gross overflows", {line(2, kMax / 2 + 1)}, {}, 0, BillingError::AmountTooLarge},
      {"gross overflow before later lines",
       {line(kMax, 2), line(0, 1)},
       {},
       0,
       BillingError::AmountTooLarge},
      {"sum of nets overflows",
       {line(1, kMax / 2 + 1), line(1, kMax / 2 + 1)},
       {},
       0,
       BillingError::AmountTooLarge},
      {"nets overflow before invoice discount",
       {line(1, kMax), line(1, 1)},
       amount(-1),
       0,
       BillingError::AmountTooLarge},
      {"line total overflows", {line(1, kMax)}, {}, 1'400, BillingError::AmountTooLarge},
      {"sum of totals overflows",
       {line(1, kMax / 2), line(1, kMax / 2)},
       {},
       10,
       BillingError::AmountTooLarge},
  };
  for (const Case& c : cases) {
    const auto totals = compute_invoice_totals(c.lines, c.discount, c.vat);
    // ASSERT rather than EXPECT, because error() may not be read when the result holds a value.
    ASSERT_FALSE(totals.has_value()) << c.name;
    EXPECT_EQ(totals.error(), c.error) << c.name;
  }
}

TEST(ComputeInvoiceTotals, SharesAlwaysAddUpAndTotalsBalance) {
  // The fixed seed and plain remainders give the same invoices on each run and platform, so a
  // failing round can be repeated.
  std::mt19937_64 rng(20240426);
  for (int round = 0; round < 500; ++round) {
    // 0 to 5 lines, so empty invoices are drawn too.
    std::vector<InvoiceLineInput> lines(rng() % 6);
    for (InvoiceLineInput& l : lines) {
      l.qty = 1 + static_cast<std::int64_t>(rng() % 5);
      l.unit_price_pt = static_cast<std::int64_t>(rng() % 100'000);
      // The remainder by 10'001 makes the full 10'000 reachable. About two lines in three have no
      // discount of their own.
      if (rng() % 3 == 0) l.discount = percent(static_cast<std::int64_t>(rng() % 10'001));
      l.vat_exempt = rng() % 4 == 0;
    }
    const Discount discount = percent(static_cast<std::int64_t>(rng() % 10'001));
    const auto totals = compute_invoice_totals(lines, discount, 1'400);
    // With at most 5 lines of 5 pieces below 100'000 each, nothing comes near overflow, so a
    // refusal is a failure.
    ASSERT_TRUE(totals.has_value());
    std::int64_t shares = 0;
    for (const LineAmounts& l : totals->lines) {
      EXPECT_GE(l.taxable_pt, 0);
      // A share above the line's net would make its taxable amount negative.
      EXPECT_LE(l.share_pt, l.gross_pt - l.discount_pt);
      shares += l.share_pt;
    }
    // Rounding must neither lose nor create a unit when the discount is spread.
    EXPECT_EQ(shares, totals->invoice_discount_pt);
    EXPECT_EQ(totals->total_pt, totals->subtotal_pt - totals->discount_pt + totals->vat_pt);
  }
}

// Compares the exact strings, so changing a code's spelling fails here. Reading a discount kind is
// case-sensitive: "Percent" is not recognised and gives an empty result instead of a default.
TEST(BillingCodes, AreStable) {
  EXPECT_EQ(billing_error_code(BillingError::AmountTooLarge), "amount_too_large");
  EXPECT_EQ(billing_error_code(BillingError::InvalidRate), "invalid_rate");
  EXPECT_EQ(billing_error_code(BillingError::InvalidAmount), "invalid_amount");
  EXPECT_EQ(billing_error_code(BillingError::DiscountTooLarge), "discount_too_large");
  EXPECT_EQ(discount_kind_from_text("percent"), DiscountKind::Percent);
  EXPECT_EQ(discount_kind_from_text("amount"), DiscountKind::Amount);
  EXPECT_EQ(discount_kind_from_text("Percent"), std::nullopt);
  EXPECT_EQ(discount_kind_text(DiscountKind::Percent), "percent");
  EXPECT_EQ(discount_kind_text(DiscountKind::Amount), "amount");
}

}  // namespace
}  // namespace vx::core
