/*
 * Turns invoice lines, discounts and a VAT rate into exact piastre totals, using integer
 * arithmetic throughout. Data runs one way through compute_invoice_totals: line gross, line
 * discount, net, a share of the invoice discount, taxable amount, VAT, line total, and last the
 * sums. Amounts that could leave 64 bits are checked or worked out in 128 bits, and the first
 * failure ends the calculation with a BillingError, so no partial totals come back. No state is
 * kept between calls.
 */
#include "vx/core/billing.hpp"

#include <algorithm>
#include <numeric>

namespace vx::core {
namespace {

// The product of two 64-bit values fits in 128 bits, so a multiplication before a division needs
// no overflow check of its own.
__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

// Rates are read as unsigned numbers, so a negative rate counts as too large.
bool rate_is_valid(std::int64_t rate_bp) {
  return static_cast<std::uint64_t>(rate_bp) <= static_cast<std::uint64_t>(kFullRateBp);
}

std::expected<std::int64_t, BillingError> checked_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // The builtin returns true when the exact sum does not fit, which avoids the undefined behaviour
  // of a signed overflow.
  if (__builtin_add_overflow(a, b, &sum)) return std::unexpected(BillingError::AmountTooLarge);
  return sum;
}

// Sums one field over all lines in line order, checking every addition.
std::expected<std::int64_t, BillingError> sum_lines(const std::vector<LineAmounts>& lines,
                                                    std::int64_t LineAmounts::*field) {
  std::int64_t sum = 0;
  for (const LineAmounts& line : lines) {
    const auto next = checked_add(sum, line.*field);
    if (!next) return next;
    sum = *next;
  }
  return sum;
}

// The line's own discount in piastres, checked against its gross amount.
std::expected<std::int64_t, BillingError> line_discount(const std::optional<Discount>& discount,
                                                        std::int64_t gross) {
  if (!discount) return 0;
  if (discount->kind == DiscountKind::Percent) {
    if (!rate_is_valid(discount->value)) return std::unexpected(BillingError::InvalidRate);
    // Gross is not negative and the rate is at most the full rate, so even the rounded result
    // cannot exceed gross. That keeps the line's net at zero or more.
    return apply_basis_points(gross, discount->value);
  }
  if (discount->value < 0) return std::unexpected(BillingError::InvalidAmount);
  // A discount equal to gross is accepted and leaves a net of 0.
  if (discount->value > gross) return std::unexpected(BillingError::DiscountTooLarge);
  return discount->value;
}

// The invoice discount in piastres, checked against the sum of the nets.
std::expected<std::int64_t, BillingError> invoice_discount_amount(
    const std::optional<Discount>& discount, std::int64_t net_sum) {
  if (!discount) return 0;
  // The same limits as for a line, measured against the sum of the nets. The result lies between 0
  // and net_sum, which spread_by_largest_remainder relies on.
  if (discount->kind == DiscountKind::Amount) {
    if (discount->value < 0) return std::unexpected(BillingError::InvalidAmount);
    if (discount->value > net_sum) return std::unexpected(BillingError::DiscountTooLarge);
    return discount->value;
  }
  if (!rate_is_valid(discount->value)) return std::unexpected(BillingError::InvalidRate);
  return apply_basis_points(net_sum, discount->value);
}

// Spreads `total` (0 <= total <= sum of nets) over the lines in proportion to
// their nets: each takes the floor of its exact share, and the piastres left
// over go one each to the largest remainders, earlier lines first on ties. A
// line with remainder 0 never gets one, so no share exceeds its net.
std::vector<std::int64_t> spread_by_largest_remainder(const std::vector<std::int64_t>& nets,
                                                      std::int64_t total, std::int64_t net_sum) {
  std::vector<std::int64_t> shares(nets.size(), 0);
  // With nothing to spread all shares stay 0; the test on net_sum also guards the division below.
  if (total == 0 || net_sum == 0) return shares;
  std::vector<UInt128> remainders(nets.size(), 0);
  std::int64_t leftover = total;
  for (std::size_t i = 0; i < nets.size(); ++i) {
    // Nets 100, 100, 100 with a total of 100: each product is 10000, divided by 300 gives base 33
    // and remainder 100. One piastre is left over, and the shares become 34, 33, 33.
    const UInt128 product = static_cast<UInt128>(nets[i]) * static_cast<UInt128>(total);
    const UInt128 base = product / static_cast<UInt128>(net_sum);
    shares[i] = static_cast<std::int64_t>(base);  // base <= total
    remainders[i] = product - base * static_cast<UInt128>(net_sum);
    leftover -= shares[i];
  }
  std::vector<std::size_t> order(nets.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorting indexes leaves the lines in place, and the stable sort is what gives earlier lines
  // precedence on equal remainders; an unstable one could move a piastre between equal lines.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return remainders[a] > remainders[b]; });
  // The remainders add up to leftover times net_sum, and each is below net_sum, so more lines have
  // a nonzero remainder than there are piastres left. One pass therefore hands out everything, and
  // the shares add up to exactly total.
  for (std::size_t i : order) {
    if (leftover <= 0) break;
    ++shares[i];
    --leftover;
  }
  return shares;
}

}  // namespace

std::string_view billing_error_code(BillingError error) {
  switch (error) {
    case BillingError::AmountTooLarge:
      return "amount_too_large";
    case BillingError::InvalidRate:
      return "invalid_rate";
    case BillingError::InvalidAmount:
      return "invalid_amount";
    case BillingError::DiscountTooLarge:
      return "discount_too_large";
  }
  // Reached only by a value outside the listed enumerators.
  return "invalid_amount";
}

std::string_view discount_kind_text(DiscountKind kind) {
  return kind == DiscountKind::Percent ? "percent" : "amount";
}

// The match is exact and case-sensitive; other text gives none, leaving the caller to decide what
// that means.
std::optional<DiscountKind> discount_kind_from_text(std::string_view text) {
  if (text == "percent") return DiscountKind::Percent;
  if (text == "amount") return DiscountKind::Amount;
  return std::nullopt;
}

// Takes a rate's part of an amount, rounded to the nearest piastre with halves away from zero.
// With 10,000 basis points to the whole, 25 at 1,000 gives 2 remainder 5,000 and so 3, while -25
// gives -3. The rate is not range-checked here: callers in this file do that first.
std::expected<std::int64_t, BillingError> apply_basis_points(std::int64_t amount,
                                                             std::int64_t rate_bp) {
  const Int128 product = static_cast<Int128>(amount) * rate_bp;
  Int128 quotient = product / kFullRateBp;
  const Int128 remainder = product % kFullRateBp;  // carries the sign of the product
  if (remainder >= kFullRateBp / 2) ++quotient;
  if (remainder <= -kFullRateBp / 2) --quotient;
  // The range is tested after rounding, since the rounding step itself can push the quotient past
  // the limit.
  if (quotient > INT64_MAX || quotient < INT64_MIN) {
    return std::unexpected(BillingError::AmountTooLarge);
  }
  return static_cast<std::int64_t>(quotient);
}

// The total equals subtotal minus discount plus VAT to the piastre, because the shares add up to
// the invoice discount. Nets 100 and 50 with an invoice discount of 15 get shares 10 and 5,
// taxable amounts 90 and 45, and at 1,000 basis points VAT of 9 and 5 (4.5 rounded up), so the
// total is 149. No lines give zero sums, and then only an invoice discount amount of 0 is
// accepted.
std::expected<InvoiceTotals, BillingError> compute_invoice_totals(
    std::span<const InvoiceLineInput> lines, const std::optional<Discount>& invoice_discount,
    std::int64_t vat_rate_bp) {
  if (!rate_is_valid(vat_rate_bp)) return std::unexpected(BillingError::InvalidRate);

  InvoiceTotals totals;
  totals.lines.resize(lines.size());
  std::vector<std::int64_t> nets(lines.size(), 0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const InvoiceLineInput& in = lines[i];
    LineAmounts& out = totals.lines[i];
    // Quantity at least 1 and a price of 0 or more keep gross from being negative, which the
    // discount limits and the unsigned casts in the spreading depend on.
    if (in.qty < 1 || in.unit_price_pt < 0) return std::unexpected(BillingError::InvalidAmount);
    if (__builtin_mul_overflow(in.qty, in.unit_price_pt, &out.gross_pt)) {
      return std::unexpected(BillingError::AmountTooLarge);
    }
    const auto discount = line_discount(in.discount, out.gross_pt);
    if (!discount) return std::unexpected(discount.error());
    out.discount_pt = *discount;
    nets[i] = out.gross_pt - out.discount_pt;
  }

  std::int64_t net_sum = 0;
  for (std::int64_t net : nets) {
    const auto next = checked_add(net_sum, net);
    if (!next) return std::unexpected(next.error());
    net_sum = *next;
  }

  const auto invoice_discount_pt = invoice_discount_amount(invoice_discount, net_sum);
  if (!invoice_discount_pt) return std::unexpected(invoice_discount_pt.error());
  totals.invoice_discount_pt = *invoice_discount_pt;

  const std::vector<std::int64_t> shares =
      spread_by_largest_remainder(nets, totals.invoice_discount_pt, net_sum);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    LineAmounts& out = totals.lines[i];
    out.share_pt = shares[i];
    // A share never exceeds its net, so the taxable amount is never negative.
    out.taxable_pt = nets[i] - out.share_pt;
    // VAT is per line, never on the invoice sum, so exempt lines stay exact.
    if (vat_rate_bp != 0 && !lines[i].vat_exempt) {
      const auto vat = apply_basis_points(out.taxable_pt, vat_rate_bp);
      if (!vat) return std::unexpected(vat.error());
      out.vat_pt = *vat;
    }
    const auto line_total = checked_add(out.taxable_pt, out.vat_pt);
    if (!line_total) return std::unexpected(line_total.error());
    out.line_total_pt = *line_total;
  }

  // Gross amounts need their own checked sum: large line discounts can let the nets fit where the
  // gross amounts do not.
  const auto subtotal = sum_lines(totals.lines, &LineAmounts::gross_pt);
  if (!subtotal) return std::unexpected(subtotal.error());
  const auto lines_discount = sum_lines(totals.lines, &LineAmounts::discount_pt);
  if (!lines_discount) return std::unexpected(lines_discount.error());
  const auto vat = sum_lines(totals.lines, &LineAmounts::vat_pt);
  if (!vat) return std::unexpected(vat.error());
  const auto total = sum_lines(totals.lines, &LineAmounts::line_total_pt);
  if (!total) return std::unexpected(total.error());
  const auto discount = checked_add(*lines_discount, totals.invoice_discount_pt);
  if (!discount) return std::unexpected(discount.error());

  totals.subtotal_pt = *subtotal;
  totals.lines_discount_pt = *lines_discount;
  totals.discount_pt = *discount;
  totals.vat_pt = *vat;
  totals.total_pt = *total;
  return totals;
}

}  // namespace vx::core
