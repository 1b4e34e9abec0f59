/*
 * Checks the read side of invoices: loading one with its lines, listing a patient's invoices,
 * finding work not yet charged and working out the credit of a bucket. Rows are stored directly
 * through the fixture, which lets a test set up values and states that the reads must cope with,
 * such as unknown statuses or numbers too wide for their field. Each read then runs on a reader
 * connection and is compared with the ids and figures the test put in.
 */
#include "vx/db/billing/invoices.hpp"

#include <gtest/gtest.h>

#include "billing_fixture.hpp"

namespace vx::db::testing {
namespace {

class InvoicesTest : public BillingFixture {
 protected:
  // Takes a reader connection for this one call, so a test can write again between two loads.
  DbResult<Invoice> load(const std::string& id) {
    auto c = db_->lock_reader();
    return invoice_load(*c, id);
  }

  // Takes the columns by value, as it adds the invoice id to its own copy. Returns the new line's
  // id, which the tests need to delete a line.
  std::string line(const std::string& invoice, ColumnValues more) {
    more.emplace_back("invoice_id", invoice);
    return insert("invoice_lines", more);
  }

  // Gives the ids in the order the query returns them, which the caller compares too. A failed
  // query is recorded as a test failure and yields an empty list.
  std::vector<std::string> unbilled() {
    auto c = db_->lock_reader();
    auto r = list_unbilled_work(*c, patient_);
    EXPECT_TRUE(r) << db_error_display(r.error());
    std::vector<std::string> ids;
    if (r)
      for (const auto& item : *r) ids.push_back(item.performed_id);
    return ids;
  }
};

TEST_F(InvoicesTest, LoadReadsTheRecordWithItsLiveLinesAndFallbacks) {
  const std::string old = add_invoice("void", 0, visit_, {{"invoice_number", std::string("INV-0007")}});
  // The stored rate is 2^32 + 1400, which does not fit the 32-bit field; the load keeps the low
  // bits and gives 1400.
  const std::string id = add_invoice("draft", 0, visit_,
                                     {{"reissue_of", old},
                                      {"discount_kind", std::string("percent")},
                                      {"discount_value", std::int64_t{0}},
                                      {"notes", std::string("")},
                                      {"vat_rate_bp", (std::int64_t{1} << 32) + 1400}});
  // Stored before line A but with the higher sort, so it must load second. The tooth is 272, whose
  // low eight bits are 16, and the empty surfaces text must read as no value.
  line(id, {{"description_en", std::string("B")}, {"sort", std::int64_t{1}}, {"share_pt", std::int64_t{30}},
            {"unit_price_pt", std::int64_t{0}}, {"tooth_fdi", std::int64_t{256 + 16}},
            {"discount_kind", std::string("amount")}, {"discount_value", std::int64_t{50}}, {"surfaces", std::string("")}});
  line(id, {{"description_en", std::string("A")}, {"sort", std::int64_t{0}}, {"share_pt", std::int64_t{20}},
            {"unit_price_pt", std::int64_t{500}}, {"discount_kind", std::string("percent")}});
  // This line would add 1'000 to the invoice discount and one more zero price line if deleted
  // lines were counted.
  const std::string gone = line(id, {{"description_en", std::string("gone")}, {"share_pt", std::int64_t{1'000}},
                                     {"unit_price_pt", std::int64_t{0}}});
  write([&](WriteTx& tx) { return soft_delete_row(tx, "invoice_lines", gone); });
  // A deleted replacement is not the one that replaces it.
  const std::string dropped = add_invoice("draft", 0, visit_, {{"reissue_of", id}});
  write([&](WriteTx& tx) { return soft_delete_row(tx, "invoices", dropped); });
  // The invoice being replaced is deleted as well, yet its number must still show on the one that
  // replaces it.
  apply_as_remote("UPDATE invoices SET deleted_at = 1 WHERE id = '" + old + "'");

  auto inv = load(id);
  ASSERT_TRUE(inv) << db_error_display(inv.error());
  EXPECT_EQ(inv->status, InvoiceStatus::Draft);
  EXPECT_EQ(inv->visit_date, "2030-01-15");
  EXPECT_EQ(inv->reissue_of_number, "INV-0007");
  EXPECT_FALSE(inv->reissued_as);
  EXPECT_FALSE(inv->discount);  // percent with value 0
  EXPECT_FALSE(inv->notes);
  EXPECT_EQ(inv->vat_rate_bp, 1400u);
  ASSERT_EQ(inv->lines.size(), 2u);
  EXPECT_EQ(inv->lines[0].description_en, "A");
  EXPECT_FALSE(inv->lines[0].discount);  // a kind without a value
  EXPECT_EQ(inv->lines[1].tooth, 16);
  EXPECT_FALSE(inv->lines[1].surfaces);
  ASSERT_TRUE(inv->lines[1].discount);
  EXPECT_EQ(inv->lines[1].discount->value, 50);
  // The invoice discount is the sum of the live lines' shares, 20 + 30, not the invoice's own
  // discount value of 0.
  EXPECT_EQ(inv->invoice_discount_pt, 50);
  EXPECT_EQ(inv->zero_price_lines, 1u);

  // With a live replacement stored, the same load now names it; the deleted one above is still
  // passed over.
  const std::string replacement = add_invoice("draft", 0, visit_, {{"reissue_of", id}});
  EXPECT_EQ(load(id)->reissued_as, replacement);
}

TEST_F(InvoicesTest, LoadGivesNotFoundForEveryRowThatCannotBeRead) {
  const std::string deleted = add_invoice("draft", 0, visit_);
  write([&](WriteTx& tx) { return soft_delete_row(tx, "invoices", deleted); });
  const std::string no_patient = insert("invoices", {{"status", std::string("draft")}});
  const std::string odd = add_invoice("draft", 0, visit_);
  // Unknown words in the status and target columns do not fail the load; they read as Draft and
  // Visit.
  store_unchecked("UPDATE invoices SET status = 'odd', applies_to = 'odd' WHERE id = '" + odd + "'");
  const std::string empty = add_invoice("issued", 0, visit_);
  for (const auto& id : {deleted, no_patient, std::string("unknown")})
    EXPECT_EQ(outcome(load(id)), "not found") << id;
  auto read = load(odd);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, InvoiceStatus::Draft);
  EXPECT_EQ(read->applies_to, AppliesTo::Visit);
  auto issued = load(empty);
  ASSERT_TRUE(issued);
  EXPECT_EQ(issued->status, InvoiceStatus::Issued);
  EXPECT_TRUE(issued->lines.empty());
  EXPECT_EQ(issued->zero_price_lines, 0u);
  EXPECT_EQ(issued->invoice_discount_pt, 0);
}

TEST_F(InvoicesTest, TheListShowsEveryStatusNewestFirstWithTiesByIdDescending) {
  const std::string a = add_invoice("draft", 100, visit_);
  const std::string b = add_invoice("issued", 200, visit_, {{"invoice_number", std::string("INV-0001")}});
  const std::string c = add_invoice("void", 300, visit_);
  line(a, {{"description_en", std::string("x")}});
  // Another patient's invoice, which the size check below shows is left out.
  const std::string other_patient = add_patient();
  insert("invoices", {{"patient_id", other_patient}, {"status", std::string("draft")}});
  auto conn = db_->lock_reader();
  auto list = list_invoices(*conn, patient_);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  // The hand-set clock stamps all three in the same millisecond.
  std::vector<std::string> want = {a, b, c};
  // Sorting through reverse iterators puts the largest id first, the order expected among invoices
  // of equal time.
  std::sort(want.rbegin(), want.rend());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*list)[i].id, want[i]);
  for (const auto& s : *list) {
    if (s.id == a) { EXPECT_EQ(s.line_count, 1u); }
    if (s.id == b) { EXPECT_EQ(s.number, "INV-0001"); }
    if (s.id == c) { EXPECT_EQ(s.status, InvoiceStatus::Void); }
  }
}

TEST_F(InvoicesTest, UnbilledWorkIsWhatNoLiveDraftOrIssuedInvoiceCharges) {
  const std::string on_void = add_work(visit_);
  const std::string on_draft = add_work(visit_);
  const std::string on_removed_line = add_work(visit_);
  const std::string voided = add_work(visit_);
  const std::string free_work = add_work(visit_);
  // A row that voids another procedure takes both out of the list: the one it names and itself.
  const std::string voiding = insert("performed_procedures", {{"visit_id", visit_}, {"procedure_id", procedure_},
                                                              {"qty", std::int64_t{1}}, {"voids_id", voided},
                                                              {"performed_at", now()}});
  // The id of this visit's work is not kept, since the comparison of the whole list already shows
  // that it is absent.
  const std::string gone_visit = add_visit(patient_);
  add_work(gone_visit);
  write([&](WriteTx& tx) { return soft_delete_row(tx, "visits", gone_visit); });
  // Stored without a price. It must still be listed, so that work nobody priced is not overlooked,
  // with price and amount read as 0.
  const std::string no_price = insert("performed_procedures", {{"visit_id", visit_}, {"procedure_id", procedure_},
                                                               {"qty", std::int64_t{2}}, {"performed_at", now()}});

  const std::string draft = add_invoice("draft", 0, visit_);
  line(draft, {{"performed_procedure_id", on_draft}});
  const std::string removed = line(draft, {{"performed_procedure_id", on_removed_line}});
  write([&](WriteTx& tx) { return soft_delete_row(tx, "invoice_lines", removed); });
  const std::string voided_invoice = add_invoice("draft", 0, visit_);
  line(voided_invoice, {{"performed_procedure_id", on_void}});
  // The line is added while the invoice is a draft, which then passes through issued to void. Once
  // it is void, its work counts as unbilled again.
  set_column("invoices", voided_invoice, {{"status", std::string("issued")}});
  set_column("invoices", voided_invoice, {{"status", std::string("void")}});

  auto ids = unbilled();
  std::vector<std::string> want = {on_void, on_removed_line, free_work, no_price};
  EXPECT_EQ(ids, want);
  (void)voiding;
  auto c = db_->lock_reader();
  auto items = list_unbilled_work(*c, patient_);
  ASSERT_TRUE(items);
  // The unpriced work was stored last and the list keeps that order, so it is the last item.
  EXPECT_EQ(items->back().unit_price_pt, 0);
  EXPECT_EQ(items->back().amount_pt, 0);
}

TEST_F(InvoicesTest, BucketCreditIsWhatPaymentsExceedTheIssuedInvoicesBy) {
  const std::string draft = add_invoice("draft", 0, visit_);
  add_invoice("issued", 1'000, visit_);
  add_payment("visit", visit_, 800);
  // Loads the draft afresh on each call and asks for the credit of its bucket. A failure gives -1,
  // which matches neither expected figure.
  auto credit = [&] {
    auto c = db_->lock_reader();
    auto inv = invoice_load(*c, draft);
    EXPECT_TRUE(inv);
    auto r = bucket_credit(*c, *inv);
    EXPECT_TRUE(r);
    return r.value_or(-1);
  };
  // 800 paid against 1'000 issued leaves a debt, and the credit stays at 0 instead of turning into
  // -200.
  EXPECT_EQ(credit(), 0);
  add_payment("visit", visit_, 500);
  // Payments now come to 1'300 against 1'000, hence 300.
  EXPECT_EQ(credit(), 300);
}

}  // namespace
}  // namespace vx::db::testing
