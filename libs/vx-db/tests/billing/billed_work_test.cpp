// Which invoice charges a piece of work, and which charged work was undone.

#include <gtest/gtest.h>

#include "billing/billing_fixture.hpp"
#include "vx/db/billing/billed_work.hpp"
#include "vx/db/clinical/performed_undo.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db::testing {
namespace {

// Each read takes its own reader lock for that one call, so a test can write between two reads
// with no reader still open. A failed read is recorded with its error text and turned into an
// empty result, so the test goes on instead of dereferencing an error.
class BilledWorkTest : public BillingFixture {
 protected:
  std::string line_for(const std::string& invoice, const std::string& work) {
    return insert("invoice_lines", {{"invoice_id", invoice},
                                    {"performed_procedure_id", work},
                                    {"description_en", std::string("Cleaning")},
                                    {"qty", std::int64_t{1}},
                                    {"unit_price_pt", std::int64_t{10'000}}});
  }
  // An invoice of `status` holding one line for each of `works`: lines go on a draft only.
  std::string invoice_with(const std::string& status, const std::string& number, const std::vector<std::string>& works) {
    // The row starts as a draft whatever `status` is, and the status and number are set in one
    // update after the lines. Setting an issued status first would make the line inserts fail.
    const std::string id = add_invoice("draft", 10'000, visit_);
    for (const std::string& work : works) line_for(id, work);
    if (status != "draft") set_column("invoices", id, {{"status", status}, {"invoice_number", number}});
    return id;
  }
  // An empty result means that no invoice bills the work. A failed read returns the same value,
  // and only the recorded EXPECT failure tells the two apart.
  std::optional<BillingInvoice> billing(const std::string& work) {
    auto c = db_->lock_reader();
    auto r = invoice_billing_work(*c, work);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::nullopt;
  }
  std::vector<std::string> undone(const std::string& invoice) {
    auto c = db_->lock_reader();
    auto r = undone_work_on_invoice(*c, invoice);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::vector<std::string>{};
  }
};

TEST_F(BilledWorkTest, NamesTheIssuedInvoiceBeforeADraftAndNoneOnceVoidOrRemoved) {
  const std::string work = add_work(visit_);
  EXPECT_EQ(billing(work), std::nullopt);
  invoice_with("void", "R-0001", {work});
  EXPECT_EQ(billing(work), std::nullopt);
  // Made by hand rather than through `invoice_with`, because the id of its line is needed for the
  // removal at the end.
  const std::string draft = add_invoice("draft", 10'000, visit_);
  const std::string draft_line = line_for(draft, work);
  auto on_draft = billing(work);
  ASSERT_TRUE(on_draft);
  EXPECT_EQ(on_draft->id, draft);
  EXPECT_EQ(on_draft->number, std::nullopt);
  EXPECT_EQ(on_draft->status, "draft");
  // The work now stands on a live draft and on an issued invoice at once, and the issued one must
  // win.
  const std::string issued = invoice_with("issued", "R-0002", {work});
  auto on_issued = billing(work);
  ASSERT_TRUE(on_issued);
  EXPECT_EQ(on_issued->id, issued);
  EXPECT_EQ(on_issued->number, std::optional<std::string>("R-0002"));
  EXPECT_EQ(on_issued->status, "issued");
  // Voiding the issued invoice alone would leave the draft as the answer, so the draft's line is
  // removed too. The draft itself stays, which shows that a deleted line no longer bills its work.
  set_column("invoices", issued, {{"status", std::string("void")}});
  write([&](WriteTx& tx) { return soft_delete_row(tx, "invoice_lines", draft_line); });
  EXPECT_EQ(billing(work), std::nullopt);
}

TEST_F(BilledWorkTest, MarksOnlyTheWorkAnUndoCancelled) {
  const std::string kept = add_work(visit_);
  const std::string undone_work = add_work(visit_);
  const std::string invoice = add_invoice("draft", 20'000, visit_);
  line_for(invoice, kept);
  line_for(invoice, undone_work);
  // A line with no performed procedure behind it must not show up among the undone work.
  insert("invoice_lines", {{"invoice_id", invoice}, {"description_en", std::string("Free line")}});
  set_column("invoices", invoice, {{"status", std::string("issued")}, {"invoice_number", std::string("R-0001")}});
  EXPECT_EQ(undone(invoice), std::vector<std::string>{});
  ASSERT_TRUE(as(owner(), [&](WriteTx& tx) { return undo_performed(tx, undone_work, UndoChoice::Keep); }));
  EXPECT_EQ(undone(invoice), std::vector<std::string>{undone_work});
  // The undone work still stands on the invoice: the undo names it.
  auto still = billing(undone_work);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->id, invoice);
}

}  // namespace
}  // namespace vx::db::testing
