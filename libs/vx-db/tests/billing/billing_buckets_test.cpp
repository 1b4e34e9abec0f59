/*
 * Checks the rules that invoices and payments share for a visit or plan bucket. The first tests
 * cover which bucket may be charged and how its balance is worked out. The next ones cover when an
 * invoice counts as a draft, and what the database refuses to change once it is issued. The last
 * one reads recorded work back as items to bill. Results and refusals are mostly compared as short
 * texts, with the stored rows set up directly by the fixture.
 */
#include "vx/db/billing/billing_buckets.hpp"

#include <gtest/gtest.h>

#include "billing_fixture.hpp"

namespace vx::db::testing {
namespace {

class BillingBucketsTest : public BillingFixture {
 protected:
  // Gives either the refusal code or the two ids that came back, with "-" for an id the check left
  // out. The patient is always the fixture's own, so other patients' rows can be tried against it.
  std::string check(AppliesTo kind, std::optional<std::string> visit, std::optional<std::string> plan) {
    auto c = db_->lock_reader();
    auto r = check_bucket(*c, patient_, kind, visit, plan);
    if (!r) return outcome(r);
    return "visit=" + r->visit_id.value_or("-") + " plan=" + r->plan_id.value_or("-");
  }

  std::string balance(AppliesTo kind, const std::string& id) {
    auto c = db_->lock_reader();
    auto r = bucket_balance(*c, kind, id);
    if (!r) return outcome(r);
    return std::to_string(r->charged_pt) + "/" + std::to_string(r->paid_pt) + "/" + std::to_string(r->remaining_pt);
  }
};

TEST_F(BillingBucketsTest, CheckBucketTrimsTheIdAndRefusesWhatCannotBeCharged) {
  const std::string other = add_patient();
  const std::string others_visit = add_visit(other);
  const std::string gone_visit = add_visit(patient_);
  // Deleted after it was created for the right patient, so only the deletion can explain the
  // refusal.
  write([&](WriteTx& tx) { return soft_delete_row(tx, "visits", gone_visit); });
  const std::string draft = add_plan(patient_);
  const std::string completed = add_plan(patient_, "completed");
  const std::string cancelled = add_plan(patient_, "cancelled");
  const std::string deleted = add_plan(patient_);
  write([&](WriteTx& tx) { return soft_delete_row(tx, "treatment_plans", deleted); });
  const std::string others_plan = add_plan(other);

  struct Case {
    const char* name;
    AppliesTo kind;
    std::optional<std::string> visit, plan;
    std::string want;
  };
  // Only the id of the asked kind counts: the other one is dropped even when it is valid. Trimming
  // covers the no-break space as well as plain spaces, and an id left empty by it counts as
  // missing. A deleted, unknown or foreign row gives one and the same code, while a cancelled plan
  // has its own; a completed plan can still be charged.
  const Case cases[] = {
      {"no visit id", AppliesTo::Visit, std::nullopt, draft, "visit_required"},
      {"three spaces", AppliesTo::Visit, std::string("   "), std::nullopt, "visit_required"},
      {"spaced live visit, plan dropped", AppliesTo::Visit, " " + visit_ + "\u00a0", draft,
       "visit=" + visit_ + " plan=-"},
      {"deleted visit", AppliesTo::Visit, gone_visit, std::nullopt, "visit_patient_mismatch"},
      {"unknown visit", AppliesTo::Visit, std::string("nope"), std::nullopt, "visit_patient_mismatch"},
      {"another patient's visit", AppliesTo::Visit, others_visit, std::nullopt, "visit_patient_mismatch"},
      {"no plan id", AppliesTo::Plan, visit_, std::nullopt, "plan_required"},
      {"draft plan, visit dropped", AppliesTo::Plan, visit_, " " + draft, "visit=- plan=" + draft},
      {"completed plan", AppliesTo::Plan, std::nullopt, completed, "visit=- plan=" + completed},
      {"cancelled plan", AppliesTo::Plan, std::nullopt, cancelled, "plan_closed"},
      {"deleted plan", AppliesTo::Plan, std::nullopt, deleted, "visit_patient_mismatch"},
      {"unknown plan", AppliesTo::Plan, std::nullopt, std::string("nope"), "visit_patient_mismatch"},
      {"another patient's plan", AppliesTo::Plan, std::nullopt, others_plan, "visit_patient_mismatch"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.kind, c.visit, c.plan), c.want) << c.name;
}

TEST_F(BillingBucketsTest, BalanceCountsIssuedInvoicesAndNetPaymentsAndNeverGoesBelowZero) {
  add_invoice("issued", 1'000, visit_);
  add_invoice("draft", 5'000, visit_);
  add_invoice("void", 7'000, visit_);
  add_payment("visit", visit_, 600);
  // A reversal is a negative payment, so paid is 600 - 100 = 500. Of the three invoices only the
  // issued 1,000 counts, which leaves 500.
  add_payment("visit", visit_, -100);
  EXPECT_EQ(balance(AppliesTo::Visit, visit_), "1000/500/500");
  // The same id under the other kind is another bucket.
  EXPECT_EQ(balance(AppliesTo::Plan, visit_), "0/0/0");
  // The balance does not check that the bucket exists: an unknown id simply has nothing charged
  // and nothing paid.
  EXPECT_EQ(balance(AppliesTo::Visit, "unknown"), "0/0/0");

  const std::string second = add_visit(patient_);
  add_invoice("issued", 1'000, second);
  add_payment("visit", second, 1'200);
  EXPECT_EQ(balance(AppliesTo::Visit, second), "1000/1200/0");
}

TEST_F(BillingBucketsTest, ChargedLessPaidOutsideTheRangeIsRefusedNotWrapped) {
  add_invoice("issued", std::numeric_limits<std::int64_t>::max(), visit_);
  // Charged less paid is the largest integer minus -1, one more than the type can hold.
  add_payment("visit", visit_, -1);
  EXPECT_EQ(balance(AppliesTo::Visit, visit_), "amount_too_large");
}

TEST_F(BillingBucketsTest, EnsureInvoiceDraftTellsADraftFromTheRest) {
  const std::string draft = add_invoice("draft", 0, visit_);
  const std::string issued = add_invoice("issued", 0, visit_);
  const std::string voided = add_invoice("void", 0, visit_);
  // Still a draft by its status, but a deleted row must read as not found before its status
  // matters.
  const std::string deleted = add_invoice("draft", 0, visit_);
  write([&](WriteTx& tx) { return soft_delete_row(tx, "invoices", deleted); });
  auto c = db_->lock_reader();
  EXPECT_EQ(outcome(ensure_invoice_draft(*c, draft)), "ok");
  EXPECT_EQ(outcome(ensure_invoice_draft(*c, issued)), "invoice_not_draft");
  EXPECT_EQ(outcome(ensure_invoice_draft(*c, voided)), "invoice_not_draft");
  EXPECT_EQ(outcome(ensure_invoice_draft(*c, deleted)), "not found");
}

TEST_F(BillingBucketsTest, AnIssuedInvoiceIsFrozenForLocalWritesOnly) {
  const char* kFrozen = "an issued invoice cannot be changed; void it and issue a new one";
  // Runs one update as the owner and returns its outcome as text. The source matters here: the
  // freeze applies to a change from the interface but lets a merge through.
  auto run = [&](const std::string& id, const ColumnValues& cols, WriteSource source = WriteSource::Ui) {
    return outcome(as(owner(), [&](WriteTx& tx) { return update_row(tx, "invoices", id, cols); }, source));
  };
  // Looks for the rule's sentence inside the outcome, so any text around it does not matter.
  auto rule_text = [&](const std::string& got) { return got.find(kFrozen) != std::string::npos; };

  const std::string issued = add_invoice("issued", 1'000, visit_);
  EXPECT_TRUE(rule_text(run(issued, {{"total_pt", std::int64_t{900}}})));
  // Notes are open to change on an issued invoice, unlike its total.
  EXPECT_EQ(run(issued, {{"notes", std::string("called")}}), "ok");
  EXPECT_TRUE(rule_text(outcome(as(owner(), [&](WriteTx& tx) { return soft_delete_row(tx, "invoices", issued); }))));
  // Voiding is the one status change allowed, with its time and reason set in the same update.
  EXPECT_EQ(run(issued, {{"status", std::string("void")}, {"voided_at", now()}, {"void_reason", std::string("typo")}}),
            "ok");
  // Void is final for local writes: the invoice cannot go back to issued, and the reason can no
  // longer be reworded.
  EXPECT_TRUE(rule_text(run(issued, {{"status", std::string("issued")}})));
  EXPECT_TRUE(rule_text(run(issued, {{"void_reason", std::string("other")}})));

  // A merge moves invoices; sync applies what another device decided.
  EXPECT_EQ(run(issued, {{"total_pt", std::int64_t{900}}}, WriteSource::Merge), "ok");
  // The remote change both alters the total and turns a void invoice back to issued, two things
  // refused to a local write.
  apply_as_remote("UPDATE invoices SET total_pt = 800, status = 'issued' WHERE id = '" + issued + "'");
  EXPECT_EQ(qi("SELECT total_pt FROM invoices WHERE id = '" + issued + "'"), 800);
  apply_as_remote("UPDATE invoices SET deleted_at = 1 WHERE id = '" + issued + "'");
  EXPECT_EQ(qi("SELECT deleted_at FROM invoices WHERE id = '" + issued + "'"), 1);
}

TEST_F(BillingBucketsTest, TheLinesOfAnIssuedInvoiceAreFrozen) {
  const std::string draft = add_invoice("draft", 0, visit_);
  const std::string line = insert("invoice_lines", {{"invoice_id", draft}, {"description_en", std::string("X")}});
  const std::string issued = add_invoice("issued", 0, visit_);
  auto update = [&](const ColumnValues& cols) {
    return outcome(as(owner(), [&](WriteTx& tx) { return update_row(tx, "invoice_lines", line, cols); }));
  };
  // A draft's line cannot be carried into an issued invoice.
  EXPECT_NE(update({{"invoice_id", issued}}).find("the lines of an issued invoice cannot be changed"),
            std::string::npos);
  // The line itself does not change here. Its invoice becoming issued is enough to freeze it, so
  // the next update of `qty` is refused.
  set_column("invoices", draft, {{"status", std::string("issued")}});
  EXPECT_NE(update({{"qty", std::int64_t{2}}}).find("the lines of an issued invoice cannot be changed"),
            std::string::npos);
  // Adding a line is refused with a sentence of its own, different from the one for changing a
  // line.
  auto added = as(owner(), [&](WriteTx& tx) {
    return insert_row(tx, "invoice_lines", vx::core::new_uuid7_text(), {{"invoice_id", draft}});
  });
  EXPECT_NE(outcome(added).find("lines cannot be added to an issued invoice"), std::string::npos);
}

TEST_F(BillingBucketsTest, ReadBillableItemDecodesByPositionWithFallbacks) {
  const std::string done = add_work(visit_, 2'500, 3);
  {
    // The inner block releases the reader before the writes further down.
    auto c = db_->lock_reader();
    // The query text already ends inside its WHERE clause, so a test narrows it by appending an
    // AND condition.
    auto st = c->prepare(std::string(billable_work_sql()) + " AND p.id = ?1");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind_text(1, done));
    ASSERT_TRUE(*st->step());
    auto item = read_billable_item(*st);
    ASSERT_TRUE(item) << db_error_display(item.error());
    EXPECT_EQ(item->visit_id, visit_);
    EXPECT_EQ(item->visit_date, "2030-01-15");
    EXPECT_FALSE(item->plan_id);
    EXPECT_EQ(item->name_en, "Cleaning");
    EXPECT_EQ(item->qty, 3u);
    // 3 units at 2,500 each.
    EXPECT_EQ(item->amount_pt, 7'500);
    EXPECT_FALSE(item->vat_exempt);
    EXPECT_FALSE(item->recorded_after_close);
  }
  // Rows no clinical write makes: a huge price saturates, a NULL price is 0,
  // and work after the visit's close is marked.
  const std::string visit = add_visit(patient_);
  // Writes the row directly instead of through `insert_performed`, so that it can hold prices the
  // clinical write would not produce.
  auto raw = [&](SqlValue price, std::int64_t qty) {
    return insert("performed_procedures", {{"visit_id", visit}, {"procedure_id", procedure_},
                                           {"qty", qty}, {"unit_price_pt", price}, {"performed_at", now()}});
  };
  // Twice the largest integer does not fit, so the amount is expected to stop at the largest
  // integer and not wrap.
  raw(std::numeric_limits<std::int64_t>::max(), 2);
  raw(SqlValue{}, 1);
  // The close time is set to 1, long before the `performed_at` of the two rows, so both count as
  // recorded after the close.
  store_unchecked("UPDATE visits SET status = 'closed', ended_at = 1 WHERE id = '" + visit + "'");
  auto c = db_->lock_reader();
  // SQLite sorts NULL below every number, so in descending order the huge price is item 0 and the
  // NULL price is item 1.
  auto st = c->prepare(std::string(billable_work_sql()) + " AND p.visit_id = ?1 ORDER BY p.unit_price_pt DESC");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->bind_text(1, visit));
  std::vector<BillableItem> items;
  while (*st->step()) items.push_back(*read_billable_item(*st));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].amount_pt, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(items[1].unit_price_pt, 0);
  EXPECT_EQ(items[1].amount_pt, 0);
  EXPECT_TRUE(items[1].recorded_after_close);
}

}  // namespace
}  // namespace vx::db::testing
