/*
 * Computes an invoice's amounts and stores them on its lines and its own row. The VAT rate comes
 * from the organisation's settings, the arithmetic from compute_invoice_totals, and the results go
 * back to the lines by position. It does not check the status, so callers have to establish that
 * the invoice may change.
 */
#include "vx/db/billing/invoice_totals.hpp"

#include <nlohmann/json.hpp>

#include <vector>

#include "vx/core/billing.hpp"
#include "vx/db/billing/invoices.hpp"
#include "vx/db/clinic/org_settings.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

// The rate when VAT is on but no usable rate is stored: 14 %.
constexpr std::uint64_t kDefaultVatRateBp = 1400;

// Missing text and malformed JSON both give no value, so callers handle one case. With exceptions
// off, the parser returns a discarded value instead of throwing.
std::optional<nlohmann::json> parse_setting(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto j = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

}  // namespace

// A failed read is reported as no value, so callers fall back to their defaults instead of
// stopping.
std::optional<std::string> read_org_setting(Connection& conn, std::string_view key) {
  auto v = org_setting_get(conn, key);
  if (!v) return std::nullopt;
  return *v;
}

std::uint64_t vat_rate_in_force(Connection& conn) {
  auto enabled = parse_setting(read_org_setting(conn, "vat_enabled"));
  // VAT is on only for the JSON value true; a number, a quoted "true" or a missing setting means
  // off.
  const bool on = enabled && enabled->is_boolean() && enabled->get<bool>();
  auto stored = parse_setting(read_org_setting(conn, "vat_rate_bp"));
  std::uint64_t rate = kDefaultVatRateBp;
  // A stored 0 is a usable rate and is kept. A fraction or a text matches neither branch and
  // leaves the default.
  if (stored && stored->is_number_unsigned()) {
    rate = stored->get<std::uint64_t>();
  } else if (stored && stored->is_number_integer()) {
    // Negative: wraps above any valid rate, so the computation refuses it.
    rate = static_cast<std::uint64_t>(stored->get<std::int64_t>());
  }
  // With VAT off the result is 0 whatever rate is stored, so a bad rate does no harm until VAT is
  // turned on.
  return on ? rate : 0;
}

DbResult<void> invoice_totals(WriteTx& tx, std::string_view invoice_id) {
  auto inv = invoice_load(tx.conn, invoice_id);
  if (!inv) return std::unexpected(inv.error());
  const std::uint64_t rate = vat_rate_in_force(tx.conn);
  // Compared while still unsigned: a stored -1 is 2^64 - 1 here and fails, but cast to signed
  // first it would be -1 again and slip under the limit.
  if (rate > static_cast<std::uint64_t>(vx::core::kFullRateBp))
    return std::unexpected(DbError::validation("invalid_rate"));

  std::vector<vx::core::InvoiceLineInput> inputs;
  inputs.reserve(inv->lines.size());
  for (const auto& line : inv->lines)
    inputs.push_back({static_cast<std::int64_t>(line.qty), line.unit_price_pt, line.discount, line.vat_exempt});
  auto totals = vx::core::compute_invoice_totals(inputs, inv->discount, static_cast<std::int64_t>(rate));
  if (!totals) return std::unexpected(DbError::validation(vx::core::billing_error_code(totals.error())));

  for (std::size_t i = 0; i < inv->lines.size(); ++i) {
    // Results are matched by index, so the inputs must keep the order of the loaded lines.
    const auto& a = totals->lines[i];
    auto r = update_row(tx, "invoice_lines", inv->lines[i].id,
                        {{"discount_pt", a.discount_pt},
                         {"share_pt", a.share_pt},
                         {"vat_pt", a.vat_pt},
                         {"line_total_pt", a.line_total_pt}});
    if (!r) return std::unexpected(r.error());
  }
  // The rate is stored with the amounts, so the invoice keeps the one it was computed with when
  // the setting changes.
  auto r = update_row(tx, "invoices", inv->id,
                      {{"subtotal_pt", totals->subtotal_pt},
                       {"discount_pt", totals->discount_pt},
                       {"vat_rate_bp", static_cast<std::int64_t>(rate)},
                       {"vat_pt", totals->vat_pt},
                       {"total_pt", totals->total_pt}});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace vx::db
