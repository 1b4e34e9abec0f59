#pragma once
// Invoice arithmetic: amounts are whole piastres (signed 64-bit), rates are basis
// points (10,000 = 100 %), every amount-times-rate product is formed exactly in
// 128 bits and rounded once, half away from zero. Pure functions: safe from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vx::core {

// 100 % in basis points, the largest valid rate.
inline constexpr std::int64_t kFullRateBp = 10'000;

enum class BillingError {
  AmountTooLarge,    // a product or a sum does not fit in 64 bits
  InvalidRate,       // a VAT or percent rate above 10,000 (or negative)
  InvalidAmount,     // a quantity below 1, or a negative price or amount discount
  DiscountTooLarge,  // an amount discount above what it discounts
};

// The stable code text of a billing failure ("amount_too_large", ...).
std::string_view billing_error_code(BillingError error);

enum class DiscountKind { Percent, Amount };

// A line or invoice discount: a rate in basis points (Percent) or piastres (Amount).
struct Discount {
  DiscountKind kind = DiscountKind::Amount;
  std::int64_t value = 0;
};

// The stored text of a discount kind: "percent" or "amount".
std::string_view discount_kind_text(DiscountKind kind);
// The discount kind of a stored text, or none for any other text.
std::optional<DiscountKind> discount_kind_from_text(std::string_view text);

struct InvoiceLineInput {
  std::int64_t qty = 1;
  std::int64_t unit_price_pt = 0;
  std::optional<Discount> discount;
  bool vat_exempt = false;
};

struct LineAmounts {
  std::int64_t gross_pt = 0;       // qty x unit price
  std::int64_t discount_pt = 0;    // the line's own discount
  std::int64_t share_pt = 0;       // its part of the invoice discount
  std::int64_t taxable_pt = 0;     // gross - discount - share
  std::int64_t vat_pt = 0;         // VAT on taxable
  std::int64_t line_total_pt = 0;  // taxable + VAT

  friend bool operator==(const LineAmounts&, const LineAmounts&) = default;
};

struct InvoiceTotals {
  std::vector<LineAmounts> lines;  // in input order
  std::int64_t subtotal_pt = 0;    // sum of gross amounts
  std::int64_t lines_discount_pt = 0;
  std::int64_t invoice_discount_pt = 0;
  std::int64_t discount_pt = 0;  // lines_discount_pt + invoice_discount_pt
  std::int64_t vat_pt = 0;
  std::int64_t total_pt = 0;  // subtotal - discount + VAT
};

// amount x rate / 10,000, rounded half away from zero; AmountTooLarge when the
// result does not fit in 64 bits. The rate is not range-checked here.
std::expected<std::int64_t, BillingError> apply_basis_points(std::int64_t amount,
                                                             std::int64_t rate_bp);

// The amounts of every line and the invoice totals: line discounts, the invoice
// discount spread over the lines by largest remainder, then VAT per line. The
// first failing check, in a fixed order (the VAT rate, then each line in turn,
// then the invoice discount, then the sums), is the one reported.
std::expected<InvoiceTotals, BillingError> compute_invoice_totals(
    std::span<const InvoiceLineInput> lines, const std::optional<Discount>& invoice_discount,
    std::int64_t vat_rate_bp);

}  // namespace vx::core
