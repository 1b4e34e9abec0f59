// The lookups that billing and clinical work makes of one record among a
// clinic's years of invoices, instalment plans, findings and plan items find
// it through an index: a walk of the table grows with every record issued.
// Each case runs the real read (or write) on traced connections and reads
// the plans of the very statements it ran.

#include <gtest/gtest.h>

#include <functional>

#include "payments_fixture.hpp"
#include "store/statement_trace.hpp"
#include "vx/db/billing/installments.hpp"
#include "vx/db/billing/invoice_issuing.hpp"
#include "vx/db/billing/invoices.hpp"
#include "vx/db/clinical/performed_undo.hpp"
#include "vx/db/clinical/performed_work.hpp"
#include "vx/db/clinical/plan_phases.hpp"

namespace vx::db::testing {
namespace {

class ReadPlansTest : public PaymentsFixture {};

TEST_F(ReadPlansTest, OneRecordsLookupsReadAnIndexNotTheWholeTable) {
  const std::string old = add_invoice("void", 50'000, visit_, {{"invoice_number", std::string("INV-0001")}});
  const std::string reissue = add_invoice("issued", 100'000, visit_, {{"reissue_of", old}});
  const std::string work = add_work(visit_);
  const auto loaded = [&](const std::string& id) {
    auto c = db_->lock_reader();
    auto inv = invoice_load(*c, id);
    EXPECT_TRUE(inv) << outcome(inv);
    return inv ? *inv : Invoice{};
  };

  struct Case {
    const char* what;
    const char* table;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"one invoice with its reissue", "invoices", [&] { (void)loaded(old); }},
      {"a patient's invoices", "invoices",
       [&] {
         auto c = db_->lock_reader();
         EXPECT_TRUE(list_invoices(*c, patient_));
       }},
      {"a visit's instalment plan checked for another", "installment_plans",
       [&] {
         auto plan = make_plan(even(visit_, std::nullopt, 3));
         EXPECT_TRUE(plan) << outcome(plan);
       }},
      {"the void of an invoice cancelling its instalment plans", "installment_plans",
       [&] {
         const Invoice inv = loaded(reissue);
         (void)as(owner(), [&](WriteTx& tx) { return mark_invoice_void(tx, inv, "typo"); });
       }},
      {"the undo of recorded work reading its findings", "tooth_findings",
       [&] {
         auto c = db_->lock_reader();
         auto performed = load_performed(*c, work);
         ASSERT_TRUE(performed) << outcome(performed);
         EXPECT_TRUE(performed_undo_plan(*c, *performed));
       }},
      {"a plan phase removed with its items", "treatment_plan_items",
       [&] { (void)as(owner(), [&](WriteTx& tx) { return delete_plan_phase(tx, "no-such-phase"); }); }},
  };
  for (const Case& c : cases) {
    StatementTrace reads(*db_->lock_reader());
    StatementTrace writes(*db_->lock_writer());
    c.run();
    std::vector<std::string> ran = reads.statements();
    ran.insert(ran.end(), writes.statements().begin(), writes.statements().end());
    auto conn = db_->lock_reader();
    bool read_it = false;
    for (const auto& sql : ran) read_it = read_it || sql.find(c.table) != std::string::npos;
    EXPECT_TRUE(read_it) << c.what << " reads " << c.table;
    EXPECT_EQ(scans_of(*conn, ran, c.table), std::vector<std::string>{}) << c.what;
  }
}

}  // namespace
}  // namespace vx::db::testing
