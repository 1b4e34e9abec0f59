/*
 * Checks the figures computed for an invoice by storing a draft, running invoice_totals on it and
 * reading the written columns back as one string. The helpers run in that order: draft, compute,
 * stored, since stored shows what the last successful compute left in the rows. In the table tests
 * a refusal is compared by its error text, so one expected string covers both success and failure.
 * The VAT settings are shared by the whole database and must be set before a computation.
 */
#include "vx/db/billing/invoice_totals.hpp"

#include <gtest/gtest.h>

#include "billing_fixture.hpp"
#include "vx/db/billing/invoices.hpp"

namespace vx::db::testing {
namespace {

// The defaults make {1, 100} a taxed line of one unit without a discount. The value is used only
// when kind is set: basis points for percent, the amount itself for amount.
struct LineSpec {
  std::int64_t qty = 1;
  std::int64_t price = 0;
  std::optional<std::string> kind{};
  std::int64_t value = 0;
  bool exempt = false;
};

class InvoiceTotalsTest : public BillingFixture {
 protected:
  // A draft with `lines` in that order and the invoice discount given.
  std::string draft(const std::vector<LineSpec>& lines, std::optional<std::string> kind = std::nullopt,
                    std::int64_t value = 0) {
    ColumnValues more;
    // Without a kind both discount columns stay out of the insert, so the row has no invoice
    // discount at all rather than one of 0.
    if (kind) more = {{"discount_kind", *kind}, {"discount_value", value}};
    const std::string id = add_invoice("draft", 0, visit_, more);
    // Numbers the lines in vector order. The tests rely on it, because stored reads lines back by
    // sort and an equal remainder goes to the earlier line.
    std::int64_t sort = 0;
    for (const auto& l : lines) {
      ColumnValues c = {{"invoice_id", id},     {"description_en", std::string("x")}, {"qty", l.qty},
                        {"unit_price_pt", l.price}, {"vat_exempt", std::int64_t{l.exempt}}, {"sort", sort++}};
      if (l.kind) {
        c.emplace_back("discount_kind", *l.kind);
        c.emplace_back("discount_value", l.value);
      }
      insert("invoice_lines", c);
    }
    return id;
  }

  std::string compute(const std::string& id) {
    return outcome(as(owner(), [&](WriteTx& tx) { return invoice_totals(tx, id); }));
  }

  // Each line as discount/share/vat/total, then the invoice's five figures.
  std::string stored(const std::string& id) {
    // The inner select sorts before group_concat joins the lines, and coalesce turns an invoice
    // without live lines into a dash. An empty invoice at 14 % therefore reads "- | 0 0 1400 0 0".
    return q("SELECT coalesce((SELECT group_concat(discount_pt || '/' || share_pt || '/' || vat_pt || '/' || "
             "line_total_pt, ' ') FROM (SELECT * FROM invoice_lines WHERE invoice_id = '" + id +
             "' AND deleted_at IS NULL ORDER BY sort)), '-') || ' | ' || (SELECT subtotal_pt || ' ' || discount_pt "
             "|| ' ' || vat_rate_bp || ' ' || vat_pt || ' ' || total_pt FROM invoices WHERE id = '" + id + "')");
  }
};

TEST_F(InvoiceTotalsTest, StoredFiguresFollowTheLinesDiscountsAndVat) {
  set_vat("true", "1400");
  struct Case {
    const char* name;
    std::vector<LineSpec> lines;
    std::optional<std::string> kind;
    std::int64_t value;
    std::string want;
  };
  // Units lost when shares are rounded down go to the largest remainders. With nets of 1 and 2 and
  // 2 off, the exact shares are 2/3 and 4/3, so the leftover unit goes to the first line and each
  // line bears 1.
  const std::string pct = "percent", amt = "amount";
  // In the worked invoice the second line is 10'000 less 10 %, so the nets are 10'000 and 9'000.
  // The invoice's 10 % is 1'900, shared as 1'000 and 900. VAT at 14 % is taken after the share:
  // 1'260 on 9'000 and 1'134 on 8'100. The stored discount of 2'900 is the line's 1'000 plus the
  // 1'900.
  const Case cases[] = {
      {"1005 at 10 % rounds up", {{1, 1'005, pct, 1'000, true}}, std::nullopt, 0, "101/0/0/904 | 1005 101 1400 0 904"},
      {"1004 at 10 % rounds down", {{1, 1'004, pct, 1'000, true}}, std::nullopt, 0, "100/0/0/904 | 1004 100 1400 0 904"},
      {"equal remainders to the earlier line", {{1, 100, {}, 0, true}, {1, 100, {}, 0, true}, {1, 100, {}, 0, true}},
       amt, 100, "0/34/0/66 0/33/0/67 0/33/0/67 | 300 100 1400 0 200"},
      {"nets 1 and 2 with 2 off", {{1, 1, {}, 0, true}, {1, 2, {}, 0, true}}, amt, 2,
       "0/1/0/0 0/1/0/1 | 3 2 1400 0 1"},
      {"the worked invoice", {{1, 10'000}, {2, 5'000, pct, 1'000}}, pct, 1'000,
       "0/1000/1260/10260 1000/900/1134/9234 | 20000 2900 1400 2394 19494"},
      {"an empty invoice", {}, std::nullopt, 0, "- | 0 0 1400 0 0"},
      {"an empty invoice with a percentage", {}, pct, 500, "- | 0 0 1400 0 0"},
      {"an empty invoice with 1 off", {}, amt, 1, "discount_too_large"},
      {"invoice amount equal to the nets", {{1, 300}, {1, 700}}, amt, 1'000, "0/300/0/0 0/700/0/0 | 1000 1000 1400 0 0"},
      {"invoice amount above the nets", {{1, 300}}, amt, 301, "discount_too_large"},
      {"line amount equal to its gross", {{2, 50, amt, 100}}, std::nullopt, 0, "100/0/0/0 | 100 100 1400 0 0"},
      {"line amount one above its gross", {{2, 50, amt, 101}}, std::nullopt, 0, "discount_too_large"},
      {"100 % off a line", {{1, 500, pct, 10'000}}, std::nullopt, 0, "500/0/0/0 | 500 500 1400 0 0"},
      {"10,001 bp on a line", {{1, 500, pct, 10'001}}, std::nullopt, 0, "invalid_rate"},
      {"10,001 bp on the invoice", {{1, 500}}, pct, 10'001, "invalid_rate"},
      {"quantity 0", {{0, 500}}, std::nullopt, 0, "invalid_amount"},
      {"a negative price", {{1, -1}}, std::nullopt, 0, "invalid_amount"},
      {"a price-0 line takes no share", {{1, 0}, {1, 1'000}}, amt, 100, "0/0/0/0 0/100/126/1026 | 1000 100 1400 126 1026"},
      {"an exempt line takes its share and no VAT", {{1, 1'000, {}, 0, true}, {1, 1'000}}, amt, 200,
       "0/100/0/900 0/100/126/1026 | 2000 200 1400 126 1926"},
      {"the first failing line is reported", {{1, 500, pct, 10'001}, {0, 5}}, std::nullopt, 0, "invalid_rate"},
  };
  for (const auto& c : cases) {
    const std::string id = draft(c.lines, c.kind, c.value);
    const std::string got = compute(id);
    EXPECT_EQ(got == "ok" ? stored(id) : got, c.want) << c.name;
  }
}

TEST_F(InvoiceTotalsTest, TheRateComesFromTheVatSettingsAtEachComputation) {
  struct Case {
    std::optional<std::string> enabled, rate;
    std::string want;
  };
  // Only the bare text true switches VAT on. A rate that is absent, fractional or quoted falls
  // back to 1400, while a whole number outside 0 to 10000 is refused, though only when VAT is on.
  const Case cases[] = {
      {"false", "1400", "0/0/0/1000 | 1000 0 0 0 1000"},
      {std::nullopt, "1400", "0/0/0/1000 | 1000 0 0 0 1000"},
      {"\"true\"", "1400", "0/0/0/1000 | 1000 0 0 0 1000"},
      {"true", std::nullopt, "0/0/140/1140 | 1000 0 1400 140 1140"},
      {"true", "14.5", "0/0/140/1140 | 1000 0 1400 140 1140"},
      {"true", "\"500\"", "0/0/140/1140 | 1000 0 1400 140 1140"},
      {"true", " 500 ", "0/0/50/1050 | 1000 0 500 50 1050"},
      {"true", "10000", "0/0/1000/2000 | 1000 0 10000 1000 2000"},
      {"true", "10001", "invalid_rate"},
      {"true", "-1", "invalid_rate"},
      {"false", "-1", "0/0/0/1000 | 1000 0 0 0 1000"},
  };
  // One draft serves all rows, so each accepted row must replace the figures stored by the row
  // before it.
  const std::string id = draft({{1, 1'000}});
  for (const auto& c : cases) {
    set_vat(c.enabled, c.rate);
    const std::string got = compute(id);
    EXPECT_EQ(got == "ok" ? stored(id) : got, c.want) << c.enabled.value_or("-") << " " << c.rate.value_or("-");
  }
}

TEST_F(InvoiceTotalsTest, AnUnchangedRecomputationWritesNothingAndAFrozenInvoiceOnlyThat) {
  set_vat("true", "1400");
  const std::string id = draft({{1, 1'000}, {1, 500}});
  ASSERT_EQ(compute(id), "ok");
  const std::string before = q("SELECT hlc FROM invoices WHERE id = '" + id + "'");
  // Counted after the first computation, which does write; the second one must leave the audit
  // log, the sync log and the row's clock as they are.
  const std::int64_t audits = qi("SELECT count(*) FROM audit_log");
  const std::int64_t txs = qi("SELECT count(*) FROM sync_tx");
  ASSERT_EQ(compute(id), "ok");
  EXPECT_EQ(qi("SELECT count(*) FROM audit_log"), audits);
  EXPECT_EQ(qi("SELECT count(*) FROM sync_tx"), txs);
  EXPECT_EQ(q("SELECT hlc FROM invoices WHERE id = '" + id + "'"), before);

  // An issued invoice may still be recomputed as long as the result equals what is stored.
  set_column("invoices", id, {{"status", std::string("issued")}});
  EXPECT_EQ(compute(id), "ok");
  // At 10 % the VAT would become 100 and 50 instead of 140 and 70, so this computation would have
  // to write and is refused.
  set_vat("true", "1000");
  EXPECT_NE(compute(id).find("an issued invoice cannot be changed"), std::string::npos);
  EXPECT_EQ(stored(id), "0/0/140/1140 0/0/70/570 | 1500 0 1400 210 1710");

  const std::string gone = draft({});
  write([&](WriteTx& tx) { return soft_delete_row(tx, "invoices", gone); });
  EXPECT_EQ(compute(gone), "not found");
  EXPECT_EQ(compute("unknown"), "not found");
}

}  // namespace
}  // namespace vx::db::testing
